// SPDX-License-Identifier: GPL-3.0-or-later
/* exported init */
// GNOME Shell 43 and 44 load extensions as scripts with the `imports` object.
const {Clutter, Cogl, GObject, Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const FRAGMENT_HOOK = Shell.SnippetHook.FRAGMENT;
// Off-screen monitors (a headless session's) are redrawn whole on every frame before 44.1.
const OFF_SCREEN_VIEWS_REDRAW_IN_PART = false;
