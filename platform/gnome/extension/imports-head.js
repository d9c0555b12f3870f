// SPDX-License-Identifier: GPL-3.0-or-later
/* exported init */
// GNOME Shell 43 and 44 load extensions as scripts with the `imports` object.
const {Clutter, GObject, Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;
const FRAGMENT_HOOK = Shell.SnippetHook.FRAGMENT;
