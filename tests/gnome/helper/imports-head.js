/* exported init */
const {Clutter, Gio, GLib, Shell} = imports.gi;
const Main = imports.ui.main;
const PopupMenu = imports.ui.popupMenu;
