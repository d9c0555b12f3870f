// The screen colour service: one shared body for every GNOME Shell generation. The file that wraps
// it for a generation supplies Clutter, Cogl, GObject, Gio, GLib, Meta, Shell, St, Main,
// PanelMenu, PopupMenu, FRAGMENT_HOOK and OFF_SCREEN_VIEWS_REDRAW_IN_PART, and Mtk where regions
// are Mtk regions.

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

const WholeStageEffect = GObject.registerClass(
class TintaraWholeStageEffect extends Shell.GLSLEffect {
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
    show(areas, rows) {
        const [stageWidth, stageHeight] = global.stage.get_size();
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

// The post-pass reads back what the stage has just drawn, at the very pixel it draws to, so it
// needs no mapping from the stage to the framebuffer: gl_FragCoord counts rows from the bottom of
// an on-screen framebuffer and from the top of an off-screen one, as the copy does.
const POST_PASS_DECLARATIONS = `
uniform float tintara_m0, tintara_m1, tintara_m2, tintara_m3, tintara_m4, tintara_m5,
              tintara_m6, tintara_m7, tintara_m8;
uniform float tintara_flip_y;
uniform float tintara_framebuffer_height;
uniform float tintara_copy_width;
uniform float tintara_copy_height;
`;

// The framebuffer holds what the display shows: no alpha to divide out.
const POST_PASS_CODE = `
float row = tintara_flip_y > 0.5 ? tintara_framebuffer_height - gl_FragCoord.y : gl_FragCoord.y;
vec4 drawn = texture2D(cogl_sampler0,
                       vec2(gl_FragCoord.x / tintara_copy_width, row / tintara_copy_height));
vec3 corrected = vec3(
    dot(vec3(tintara_m0, tintara_m1, tintara_m2), drawn.rgb),
    dot(vec3(tintara_m3, tintara_m4, tintara_m5), drawn.rgb),
    dot(vec3(tintara_m6, tintara_m7, tintara_m8), drawn.rgb));
cogl_color_out = vec4(clamp(corrected, 0.0, 1.0), drawn.a);
`;

function coglContext() {
    return Clutter.get_default_backend().get_cogl_context();
}

// Why the screen could not be copied, once that has happened.
let copyFailure = null;

// A texture to copy pixels into. Made outside any paint: making one while the stage paints can
// run into the garbage collector and hang GNOME Shell 43.
function makeCopyTexture(width, height) {
    if (Cogl.Texture2D.new_with_size)
        return Cogl.Texture2D.new_with_size(coglContext(), width, height);
    const image = new Clutter.Image();
    image.set_bytes(new GLib.Bytes(new Uint8Array(width * height * 4)),
        Cogl.PixelFormat.RGBA_8888_PRE, width, height, width * 4);
    return image.get_texture();
}

function blit(source, target, x, y, width, height) {
    if (source.blit)
        return source.blit(target, x, y, x, y, width, height);
    return Cogl.blit_framebuffer(source, target, x, y, x, y, width, height);
}

// `visit` gets x, y, width and height of each rectangle of a paint's redraw clip, which is a
// cairo region before GNOME Shell 44 and an Mtk region since.
function forEachRectangle(region, visit) {
    if (region.numRectangles) {
        for (let i = 0; i < region.numRectangles(); i++) {
            const r = region.getRectangle(i);
            visit(r.x, r.y, r.width, r.height);
        }
        return;
    }
    // Mtk.Region.get_rectangle crashes GNOME Shell 48; its iterator does not.
    const iterator = new Mtk.RegionIterator();
    for (iterator.init(region); !iterator.at_end(); iterator.next()) {
        const r = iterator.rectangle;
        visit(r.x, r.y, r.width, r.height);
    }
}

// Lets the stage paint as it would without us, so that only what changed is redrawn, then copies
// exactly those pixels and draws them back through each monitor's matrix. Pixels left from
// earlier frames are already corrected and are not touched again.
const PostPassEffect = GObject.registerClass(
class TintaraPostPassEffect extends Clutter.Effect {
    // `onGiveUp` is called, outside the paint, once the screen cannot be copied.
    _init(onGiveUp) {
        super._init();
        this._onGiveUp = onGiveUp;
        this._passes = [];
        this._copy = null;
        this._copyWidth = 0;
        this._copyHeight = 0;
        this._template = Cogl.Pipeline.new(coglContext());
        this._template.set_blend('RGBA = ADD(SRC_COLOR, 0)');
        this._template.set_layer_filters(0, Cogl.PipelineFilter.NEAREST,
            Cogl.PipelineFilter.NEAREST);
        this._template.set_layer_wrap_mode(0, Cogl.PipelineWrapMode.CLAMP_TO_EDGE);
        this._template.add_snippet(
            Cogl.Snippet.new(FRAGMENT_HOOK, POST_PASS_DECLARATIONS, POST_PASS_CODE));
    }

    // `rows` holds nine numbers per entry of `areas`, row after row.
    show(areas, rows) {
        this._rows = rows;
        this._makeCopyLargeEnough();
        this._passes = areas.map((area, index) => {
            const pipeline = this._template.copy();
            pipeline.set_layer_texture(0, this._copy.texture);
            for (let i = 0; i < 9; i++) {
                pipeline.set_uniform_1f(pipeline.get_uniform_location(`tintara_m${i}`),
                    rows[9 * index + i]);
            }
            pipeline.set_uniform_1f(pipeline.get_uniform_location('tintara_copy_width'),
                this._copyWidth);
            pipeline.set_uniform_1f(pipeline.get_uniform_location('tintara_copy_height'),
                this._copyHeight);
            return {area, pipeline};
        });
        global.stage.queue_redraw();
    }

    // Any framebuffer the stage paints to fits: every monitor's at its scale, and screenshots
    // of the whole stage at the largest scale.
    _makeCopyLargeEnough() {
        const scale = Math.max(1, ...global.stage.peek_stage_views().map(v => v.get_scale()));
        const [stageWidth, stageHeight] = global.stage.get_size();
        const width = Math.ceil(stageWidth * scale);
        const height = Math.ceil(stageHeight * scale);
        if (this._copy && width <= this._copyWidth && height <= this._copyHeight)
            return;
        const texture = makeCopyTexture(width, height);
        const framebuffer = Cogl.Offscreen.new_with_texture(texture);
        framebuffer.allocate();
        this._copy = {texture, framebuffer};
        this._copyWidth = width;
        this._copyHeight = height;
    }

    vfunc_paint(node, paintContext, flags) {
        this.actor.continue_paint(paintContext);
        const framebuffer = paintContext.get_framebuffer();
        if (framebuffer.get_width() > this._copyWidth ||
            framebuffer.get_height() > this._copyHeight) {
            this._growAfterThisFrame();
            return;
        }
        const clip = paintContext.get_redraw_clip();
        const view = global.stage.peek_stage_views().find(v => v.get_framebuffer() === framebuffer);
        try {
            this._copyPainted(framebuffer, view, clip);
        } catch (error) {
            this._giveUp(error);
            return;
        }
        const flipY = framebuffer instanceof Cogl.Onscreen ? 1 : 0;
        for (const {pipeline} of this._passes) {
            pipeline.set_uniform_1f(pipeline.get_uniform_location('tintara_flip_y'), flipY);
            pipeline.set_uniform_1f(pipeline.get_uniform_location('tintara_framebuffer_height'),
                framebuffer.get_height());
        }
        if (clip)
            forEachRectangle(clip, (...rectangle) => this._draw(framebuffer, ...rectangle));
        else
            this._draw(framebuffer, 0, 0, ...global.stage.get_size());
    }

    // Only a monitor's own framebuffer has a known place on the stage; others, as a screenshot's,
    // are copied whole.
    _copyPainted(framebuffer, view, clip) {
        if (!view || !clip) {
            blit(framebuffer, this._copy.framebuffer, 0, 0, framebuffer.get_width(),
                framebuffer.get_height());
            return;
        }
        const layout = view.layout;
        const scale = view.get_scale();
        forEachRectangle(clip, (x, y, width, height) => {
            const left = Math.max(0, Math.floor((x - layout.x) * scale));
            const top = Math.max(0, Math.floor((y - layout.y) * scale));
            const right = Math.min(framebuffer.get_width(),
                Math.ceil((x + width - layout.x) * scale));
            const bottom = Math.min(framebuffer.get_height(),
                Math.ceil((y + height - layout.y) * scale));
            if (right > left && bottom > top)
                blit(framebuffer, this._copy.framebuffer, left, top, right - left, bottom - top);
        });
    }

    _draw(framebuffer, x, y, width, height) {
        for (const {area, pipeline} of this._passes) {
            const left = Math.max(x, area[0]);
            const top = Math.max(y, area[1]);
            const right = Math.min(x + width, area[0] + area[2]);
            const bottom = Math.min(y + height, area[1] + area[3]);
            if (right > left && bottom > top)
                framebuffer.draw_rectangle(pipeline, left, top, right, bottom);
        }
    }

    // A framebuffer that cannot be copied (one with floating-point pixels, say) leaves this
    // pass for good; the whole-stage pass needs no copy.
    _giveUp(error) {
        if (copyFailure)
            return;
        copyFailure = error;
        logError(error, 'Tintara: the screen cannot be copied; correcting the whole stage instead');
        GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
            this._onGiveUp();
            return GLib.SOURCE_REMOVE;
        });
    }

    // A screen that grew since the correction was set: the copy grows outside the paint, and
    // the frame is painted again.
    _growAfterThisFrame() {
        if (this._growId)
            return;
        this._growId = GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
            this._growId = 0;
            if (this.actor)
                this.show(this._passes.map(p => p.area), this._rows);
            return GLib.SOURCE_REMOVE;
        });
    }
});

// The post-pass corrects only what a frame redraws: cheapest where GNOME Shell redraws monitors
// in part. Where every frame redraws whole monitors (off-screen ones, as a headless session's,
// before GNOME Shell 44.1), copying all those pixels back costs more than painting the stage
// off screen, and the whole-stage pass is cheaper. TINTARA_GNOME_EFFECT in GNOME Shell's
// environment ("whole-stage" or "post-pass") picks one, so that the two can be measured
// against each other.
function preferredEffectClass() {
    const forced = GLib.getenv('TINTARA_GNOME_EFFECT');
    if (forced === 'whole-stage')
        return WholeStageEffect;
    if (forced === 'post-pass')
        return PostPassEffect;
    if (copyFailure)
        return WholeStageEffect;
    const redrawnInPart = OFF_SCREEN_VIEWS_REDRAW_IN_PART || global.stage.peek_stage_views()
        .every(view => view.get_framebuffer() instanceof Cogl.Onscreen);
    return redrawnInPart ? PostPassEffect : WholeStageEffect;
}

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
        const wanted = preferredEffectClass();
        if (this._effect && !(this._effect instanceof wanted)) {
            // The monitors changed under the correction, or the screen could not be copied.
            global.stage.remove_effect(this._effect);
            this._effect = this._makeEffect(wanted);
            global.stage.add_effect_with_name(EFFECT_NAME, this._effect);
        } else if (!this._effect) {
            this._effect = this._makeEffect(wanted);
            global.stage.add_effect_with_name(EFFECT_NAME, this._effect);
            setUnredirectAllowed(false);
        }
        this._effect.show(areas, rows);
    }

    _makeEffect(effectClass) {
        if (effectClass === PostPassEffect)
            return new PostPassEffect(() => this._show());
        return new WholeStageEffect();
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
