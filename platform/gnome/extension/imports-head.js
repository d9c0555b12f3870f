// SPDX-License-Identifier: GPL-3.0-or-later
/* exported init */
// GNOME Shell 43 and 44 load extensions as scripts with the `imports` object.
const {Clutter, GObject, Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const FRAGMENT_HOOK = Shell.SnippetHook.FRAGMENT;
