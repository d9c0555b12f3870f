/* exported init */
const {Clutter, Cogl, Gio, GLib, Shell} = imports.gi;
// Mtk (GNOME Shell 45 on) is not needed here: regions are cairo regions before 44.
const Main = imports.ui.main;
const PopupMenu = imports.ui.popupMenu;
