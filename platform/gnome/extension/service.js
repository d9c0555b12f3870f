// The screen colour service: one shared body for every GNOME Shell generation. The file that wraps
// it for a generation supplies Clutter, GObject, Gio, GLib, Meta, Shell, St, Main, PanelMenu,
// PopupMenu and FRAGMENT_HOOK.

const BUS_NAME = '@BUS_NAME@';
const OBJECT_PATH = '@OBJECT_PATH@';
const EFFECT_NAME = 'tintara-correction';
const SHORTCUTS = ['<Control><Alt>h', '<Shift><Control><Alt>h'];
// Monitors the shader can tell apart; more than that are left alone rather than misdrawn.
const MAX_MONITORS = 8;

const INTERFACE_XML = `
<node>
  <interface name="${BUS_NAME}">
    <method name="SetCorrection">
      <arg type="ad" name="matrix" direction="in"/>
      <arg type="ai" name="ignored_monitors" direction="in"/>
    </method>
    <method name="Reset"/>
    <method name="SetShortcutEnabled">
      <arg type="b" name="enabled" direction="in"/>
    </method>
    <signal name="ShortcutActivated"/>
    <method name="ShowButton">
      <arg type="ay" name="icon_png" direction="in"/>
      <arg type="s" name="tooltip" direction="in"/>
      <arg type="a(sssb)" name="entries" direction="in"/>
    </method>
    <method name="RemoveButton"/>
    <signal name="ButtonClicked">
      <arg type="s" name="button"/>
    </signal>
    <signal name="EntryActivated">
      <arg type="s" name="id"/>
    </signal>
    <property name="ButtonArea" type="(iiii)" access="read"/>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

// Colours arrive premultiplied by alpha; the matrix works on the straight, gamma-encoded values
// (the ones a display pipe's colour matrix sees), so alpha is divided out and put back.
const SHADER_DECLARATIONS = `
uniform vec2 tintara_stage_size;
uniform float tintara_monitor_count;
uniform vec4 tintara_monitor_rect[${MAX_MONITORS}];
uniform vec3 tintara_row[${3 * MAX_MONITORS}];
`;

const SHADER_CODE = `
if (cogl_color_out.a > 0.0) {
  vec2 position = cogl_tex_coord_in[0].st * tintara_stage_size;
  for (int i = 0; i < ${MAX_MONITORS}; i++) {
    if (float(i) >= tintara_monitor_count)
      break;
    vec4 area = tintara_monitor_rect[i];
    if (position.x >= area.x && position.y >= area.y &&
        position.x < area.x + area.z && position.y < area.y + area.w) {
      vec3 straight = cogl_color_out.rgb / cogl_color_out.a;
      vec3 corrected = vec3(dot(tintara_row[3 * i], straight),
                            dot(tintara_row[3 * i + 1], straight),
                            dot(tintara_row[3 * i + 2], straight));
      cogl_color_out.rgb = clamp(corrected, 0.0, 1.0) * cogl_color_out.a;
      break;
    }
  }
}
`;

const CorrectionEffect = GObject.registerClass(
class TintaraCorrectionEffect extends Shell.GLSLEffect {
    vfunc_build_pipeline() {
        this.add_glsl_snippet(FRAGMENT_HOOK, SHADER_DECLARATIONS, SHADER_CODE, false);
    }

    // The stage is painted once per monitor, each time only what lies on that monitor. Reusing
    // the picture kept from the first monitor would show it, or black, on the others, so every
    // paint draws afresh. Frames are painted only when something changes, so a still screen
    // costs nothing.
    vfunc_paint(node, paintContext, flags) {
        super.vfunc_paint(node, paintContext, flags | Clutter.EffectPaintFlags.ACTOR_DIRTY);
    }

    // `rows` holds nine numbers per entry of `areas`, row after row.
    show(areas, rows, stageWidth, stageHeight) {
        this.set_uniform_float(this.get_uniform_location('tintara_stage_size'), 2,
            [stageWidth, stageHeight]);
        this.set_uniform_float(this.get_uniform_location('tintara_monitor_count'), 1,
            [areas.length]);
        const padded = [...areas];
        while (padded.length < MAX_MONITORS)
            padded.push([0, 0, 0, 0]);
        this.set_uniform_float(this.get_uniform_location('tintara_monitor_rect'), 4,
            padded.flat());
        const paddedRows = [...rows];
        while (paddedRows.length < 9 * MAX_MONITORS)
            paddedRows.push(0);
        this.set_uniform_float(this.get_uniform_location('tintara_row'), 3, paddedRows);
        this.queue_repaint();
    }
});

function isIdentity(matrix) {
    return matrix.every((value, index) =>
        Math.abs(value - (index % 4 === 0 ? 1 : 0)) < 1e-6);
}

// A full-screen window that GNOME Shell hands to the display directly (unredirected on X11,
// scanned out on Wayland) never passes through the stage's effect: a game or a video would show
// uncorrected. GNOME Shell counts the requests to keep every window composited.
function setUnredirectAllowed(allowed) {
    if (Meta.disable_unredirect_for_display) {
        if (allowed)
            Meta.enable_unredirect_for_display(global.display);
        else
            Meta.disable_unredirect_for_display(global.display);
    } else if (allowed) {
        global.compositor.enable_unredirect();
    } else {
        global.compositor.disable_unredirect();
    }
    // Taken up only at the next paint of the stage.
    global.stage.queue_redraw();
}

function sameNumbers(a, b) {
    return a.length === b.length && a.every((value, index) => value === b[index]);
}

function describeMatrixFault(matrix) {
    if (matrix.length !== 9)
        return `a colour matrix has 9 entries, not ${matrix.length}`;
    if (!matrix.every(Number.isFinite))
        return 'every entry of the colour matrix must be a finite number';
    return null;
}

// The program's button in the top bar: its icon, its tooltip (for screen readers: the top bar
// shows no tooltips; the menu's first entry tells the same), and its menu. Left and middle clicks go to the program, as on a tray icon; any other opens the menu.
const ProgramButton = GObject.registerClass(
class TintaraProgramButton extends PanelMenu.Button {
    _init(onClick, onEntry) {
        super._init(0.0, 'Tintara', false);
        this._onClick = onClick;
        this._onEntry = onEntry;
        this._icon = new St.Icon({style_class: 'system-status-icon'});
        this.add_child(this._icon);
    }

    vfunc_event(event) {
        if (event.type() === Clutter.EventType.BUTTON_PRESS) {
            const button = event.get_button();
            if (button === Clutter.BUTTON_PRIMARY || button === Clutter.BUTTON_MIDDLE) {
                this._onClick(button === Clutter.BUTTON_PRIMARY ? 'primary' : 'middle');
                return Clutter.EVENT_STOP;
            }
        }
        return super.vfunc_event(event);
    }

    present(iconPng, tooltip, entries) {
        this._icon.gicon = Gio.BytesIcon.new(new GLib.Bytes(iconPng));
        this.accessible_name = tooltip;
        this.menu.removeAll();
        const submenus = new Map();
        for (const [id, submenu, label, ticked] of entries) {
            let menu = this.menu;
            if (submenu !== '') {
                if (!submenus.has(submenu)) {
                    const item = new PopupMenu.PopupSubMenuMenuItem(submenu);
                    this.menu.addMenuItem(item);
                    submenus.set(submenu, item.menu);
                }
                menu = submenus.get(submenu);
            }
            if (label === '') {
                menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                continue;
            }
            // An entry without an id only informs, as the mode and slider values at the top.
            const item = new PopupMenu.PopupMenuItem(label, {reactive: id !== ''});
            item.setOrnament(ticked ? PopupMenu.Ornament.CHECK : PopupMenu.Ornament.NONE);
            item.connect('activate', () => this._onEntry(id));
            menu.addMenuItem(item);
        }
    }

    area() {
        const [x, y] = this.get_transformed_position();
        const [width, height] = this.get_transformed_size();
        return [Math.round(x), Math.round(y), Math.round(width), Math.round(height)];
    }
});

// Follows one D-Bus client and calls `onGone` once it leaves the bus, however it left.
class ClientWatch {
    constructor(onGone) {
        this._onGone = onGone;
        this._name = null;
        this._id = 0;
    }

    follow(name) {
        if (name === this._name)
            return;
        this.stop();
        this._name = name;
        this._id = Gio.bus_watch_name_on_connection(Gio.DBus.session, name,
            Gio.BusNameWatcherFlags.NONE, null, () => {
                this.stop();
                this._onGone();
            });
    }

    stop() {
        if (this._id)
            Gio.bus_unwatch_name(this._id);
        this._id = 0;
        this._name = null;
    }
}

var ScreenColorService = class {
    constructor(version) {
        this._version = version;
        this._matrix = null;
        this._ignored = [];
        this._effect = null;
        this._actions = [];
        this._correctionClient = new ClientWatch(() => this._clearCorrection());
        this._shortcutClient = new ClientWatch(() => this._releaseShortcut());
        this._button = null;
        this._buttonClient = new ClientWatch(() => this._removeButton());
    }

    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.REPLACE, null, null);
        this._monitorsId = Main.layoutManager.connect('monitors-changed', () => this._show());
        // The extension stays on the lock screen to correct it; the button does not belong there.
        this._sessionModeId = Main.sessionMode.connect('updated', () => this._showButtonInMode());
        this._acceleratorId = global.display.connect('accelerator-activated',
            (display, action) => {
                if (this._actions.includes(action))
                    this._dbus.emit_signal('ShortcutActivated', null);
            });
    }

    disable() {
        this._clearCorrection();
        this._releaseShortcut();
        this._removeButton();
        Main.sessionMode.disconnect(this._sessionModeId);
        global.display.disconnect(this._acceleratorId);
        Main.layoutManager.disconnect(this._monitorsId);
        Gio.bus_unown_name(this._nameId);
        this._dbus.unexport();
        this._dbus = null;
    }

    get Version() {
        return this._version;
    }

    SetCorrectionAsync([matrix, ignored], invocation) {
        const fault = describeMatrixFault(matrix);
        if (fault) {
            invocation.return_dbus_error(`${BUS_NAME}.Error.InvalidArgs`, fault);
            return;
        }
        this._correctionClient.follow(invocation.get_sender());
        // Every change repaints the whole stage; a call that changes nothing must cost nothing.
        const unchanged = this._matrix !== null && sameNumbers(this._matrix, matrix) &&
            sameNumbers(this._ignored, ignored);
        if (!unchanged) {
            this._matrix = matrix;
            this._ignored = ignored;
            this._show();
        }
        invocation.return_value(null);
    }

    get ButtonArea() {
        return this._button ? this._button.area() : [0, 0, 0, 0];
    }

    ShowButtonAsync([iconPng, tooltip, entries], invocation) {
        this._buttonClient.follow(invocation.get_sender());
        if (!this._button) {
            this._button = new ProgramButton(
                button => this._dbus.emit_signal('ButtonClicked', new GLib.Variant('(s)', [button])),
                id => this._dbus.emit_signal('EntryActivated', new GLib.Variant('(s)', [id])));
            Main.panel.addToStatusArea('tintara', this._button);
            this._showButtonInMode();
        }
        this._button.present(iconPng, tooltip, entries);
        invocation.return_value(null);
    }

    RemoveButtonAsync(params, invocation) {
        this._removeButton();
        invocation.return_value(null);
    }

    _removeButton() {
        this._buttonClient.stop();
        this._button?.destroy();
        this._button = null;
    }

    _showButtonInMode() {
        if (this._button)
            this._button.visible = !Main.sessionMode.isLocked;
    }

    ResetAsync(params, invocation) {
        this._clearCorrection();
        invocation.return_value(null);
    }

    SetShortcutEnabledAsync([enabled], invocation) {
        if (enabled) {
            this._shortcutClient.follow(invocation.get_sender());
            this._grabShortcut();
        } else {
            this._releaseShortcut();
        }
        invocation.return_value(null);
    }

    _clearCorrection() {
        this._correctionClient.stop();
        this._matrix = null;
        this._ignored = [];
        this._show();
    }

    // The identity, or every monitor left alone, means no effect at all: no pass per frame.
    _show() {
        const areas = [];
        const rows = [];
        if (this._matrix && !isIdentity(this._matrix)) {
            Main.layoutManager.monitors.forEach((monitor, index) => {
                if (!this._ignored.includes(index + 1) && areas.length < MAX_MONITORS) {
                    areas.push([monitor.x, monitor.y, monitor.width, monitor.height]);
                    rows.push(...this._matrix);
                }
            });
        }
        if (areas.length === 0) {
            if (this._effect) {
                global.stage.remove_effect(this._effect);
                setUnredirectAllowed(true);
            }
            this._effect = null;
            return;
        }
        if (!this._effect) {
            this._effect = new CorrectionEffect();
            global.stage.add_effect_with_name(EFFECT_NAME, this._effect);
            setUnredirectAllowed(false);
        }
        this._effect.show(areas, rows, global.stage.width, global.stage.height);
    }

    _grabShortcut() {
        if (this._actions.length > 0)
            return;
        for (const accelerator of SHORTCUTS) {
            const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
            if (action === Meta.KeyBindingAction.NONE) {
                log(`Tintara: ${accelerator} is taken by another shortcut`);
                continue;
            }
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
                Shell.ActionMode.ALL);
            this._actions.push(action);
        }
    }

    _releaseShortcut() {
        this._shortcutClient.stop();
        for (const action of this._actions) {
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
                Shell.ActionMode.NONE);
            global.display.ungrab_accelerator(action);
        }
        this._actions = [];
    }
};
