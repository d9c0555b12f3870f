// Test-only: lets the GNOME Shell tests look at and drive the shell. Never installed or shipped.

const HELPER_XML = `
<node>
  <interface name="example.tintara.TestHelper">
    <method name="Screenshot">
      <arg type="s" name="path" direction="in"/>
    </method>
    <method name="HideOverview"/>
    <method name="OverviewVisible">
      <arg type="b" name="visible" direction="out"/>
    </method>
    <method name="CorrectionAttached">
      <arg type="b" name="attached" direction="out"/>
    </method>
    <method name="PressCtrlAltH"/>
    <method name="Windows">
      <arg type="a(siiii)" name="title_and_frame" direction="out"/>
    </method>
    <method name="Monitors">
      <arg type="a(iiii)" name="monitors" direction="out"/>
    </method>
    <method name="X11Environment">
      <arg type="s" name="display" direction="out"/>
      <arg type="s" name="xauthority" direction="out"/>
    </method>
    <method name="SetLocked">
      <arg type="b" name="locked" direction="in"/>
    </method>
    <method name="Redraw"/>
    <method name="ProgramButton">
      <arg type="a(sb)" name="entries_and_ticks" direction="out"/>
    </method>
    <method name="ActivateEntry">
      <arg type="s" name="path" direction="in"/>
      <arg type="b" name="found" direction="out"/>
    </method>
    <method name="ClickProgramButton">
      <arg type="u" name="button" direction="in"/>
    </method>
    <method name="OpenProgramMenu"/>
    <method name="Notifications">
      <arg type="a(ss)" name="titles_and_bodies" direction="out"/>
    </method>
    <method name="PaintCount">
      <arg type="u" name="frames" direction="out"/>
    </method>
    <method name="ViewFrames">
      <arg type="u" name="whole" direction="out"/>
      <arg type="u" name="partial" direction="out"/>
    </method>
    <method name="CaptureNextFrame">
      <arg type="s" name="path" direction="in"/>
      <arg type="b" name="partial" direction="out"/>
    </method>
    <method name="SetEnvironment">
      <arg type="s" name="name" direction="in"/>
      <arg type="s" name="value" direction="in"/>
    </method>
  </interface>
</node>`;

const KEY_CONTROL_L = 0xffe3;
const KEY_ALT_L = 0xffe9;
const KEY_H = 0x0068;

var TestHelper = class {
    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(HELPER_XML, this);
        this._dbus.export(Gio.DBus.session, '/example/tintara/TestHelper');
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session,
            'example.tintara.TestHelper', Gio.BusNameOwnerFlags.NONE, null, null);
        const seat = Clutter.get_default_backend().get_default_seat();
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._paints = 0;
        this._paintId = global.stage.connect('after-paint', () => this._paints++);
        this._wholeViews = 0;
        this._partialViews = 0;
        this._capture = null;
        this._paintViewId = global.stage.connect('paint-view', (stage, view, clip) => {
            if (this._coversView(view, clip))
                this._wholeViews++;
            else
                this._partialViews++;
        });
        this._paintedViewId = global.stage.connect_after('paint-view',
            (stage, view, clip) => this._captureView(view, clip));
    }

    // What the first monitor's framebuffer holds once the stage has painted it, corrections
    // included: the pixels the monitor shows, not a fresh rendering as a screenshot's.
    CaptureNextFrameAsync([path], invocation) {
        const framebuffer = global.stage.peek_stage_views()[0].framebuffer;
        const width = framebuffer.get_width();
        const height = framebuffer.get_height();
        let texture;
        if (Cogl.Texture2D.new_with_size) {
            texture = Cogl.Texture2D.new_with_size(
                Clutter.get_default_backend().get_cogl_context(), width, height);
        } else {
            const image = new Clutter.Image();
            image.set_bytes(new GLib.Bytes(new Uint8Array(width * height * 4)),
                Cogl.PixelFormat.RGBA_8888_PRE, width, height, width * 4);
            texture = image.get_texture();
        }
        const copy = Cogl.Offscreen.new_with_texture(texture);
        copy.allocate();
        this._capture = {path, invocation, texture, copy, width, height};
    }

    _captureView(view, clip) {
        const capture = this._capture;
        if (!capture || view !== global.stage.peek_stage_views()[0])
            return;
        this._capture = null;
        const source = view.framebuffer;
        if (source.blit)
            source.blit(capture.copy, 0, 0, 0, 0, capture.width, capture.height);
        else
            Cogl.blit_framebuffer(source, capture.copy, 0, 0, 0, 0, capture.width, capture.height);
        const partial = !this._coversView(view, clip);
        GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
            const stream = Gio.File.new_for_path(capture.path).replace(null, false,
                Gio.FileCreateFlags.NONE, null);
            Shell.Screenshot.composite_to_stream(capture.texture, 0, 0, capture.width,
                capture.height, 1, null, 0, 0, 1, stream, (object, result) => {
                    try {
                        Shell.Screenshot.composite_to_stream_finish(result);
                        stream.close(null);
                        capture.invocation.return_value(new GLib.Variant('(b)', [partial]));
                    } catch (error) {
                        capture.invocation.return_dbus_error(
                            'example.tintara.TestHelper.Error.Failed', String(error));
                    }
                });
            return GLib.SOURCE_REMOVE;
        });
    }

    // A redraw clip is a cairo region before GNOME Shell 44 and an Mtk region since.
    _coversView(view, clip) {
        if (!clip)
            return true;
        const layout = view.layout;
        let area = 0;
        if (clip.numRectangles) {
            for (let i = 0; i < clip.numRectangles(); i++) {
                const r = clip.getRectangle(i);
                area += r.width * r.height;
            }
        } else {
            const iterator = new Mtk.RegionIterator();
            for (iterator.init(clip); !iterator.at_end(); iterator.next())
                area += iterator.rectangle.width * iterator.rectangle.height;
        }
        return area >= layout.width * layout.height;
    }

    disable() {
        global.stage.disconnect(this._paintId);
        global.stage.disconnect(this._paintViewId);
        global.stage.disconnect(this._paintedViewId);
        Gio.bus_unown_name(this._nameId);
        this._dbus.unexport();
    }

    ScreenshotAsync([path], invocation) {
        const file = Gio.File.new_for_path(path);
        const stream = file.replace(null, false, Gio.FileCreateFlags.NONE, null);
        const screenshot = new Shell.Screenshot();
        screenshot.screenshot(false, stream, (source, result) => {
            try {
                screenshot.screenshot_finish(result);
                stream.close(null);
                invocation.return_value(null);
            } catch (error) {
                invocation.return_dbus_error('example.tintara.TestHelper.Error.Failed',
                    String(error));
            }
        });
    }

    // Hidden while the shell still plays its startup animation, the overview cuts that animation
    // short before it has lifted its clip, and windows on any but the primary monitor stay unseen.
    HideOverview() {
        if (!this._startingUp())
            Main.overview.hide();
    }

    OverviewVisible() {
        return this._startingUp() || Main.overview.visible;
    }

    _startingUp() {
        return Main.layoutManager._startingUp === true;
    }

    CorrectionAttached() {
        return global.stage.get_effect('tintara-correction') !== null;
    }

    PressCtrlAltH() {
        const time = GLib.get_monotonic_time();
        const keys = [KEY_CONTROL_L, KEY_ALT_L, KEY_H];
        keys.forEach((key, index) =>
            this._keyboard.notify_keyval(time + index, key, Clutter.KeyState.PRESSED));
        keys.reverse().forEach((key, index) =>
            this._keyboard.notify_keyval(time + 10 + index, key, Clutter.KeyState.RELEASED));
    }

    Windows() {
        return global.display.list_all_windows().map(window => {
            const frame = window.get_frame_rect();
            return [window.get_title() ?? '', frame.x, frame.y, frame.width, frame.height];
        });
    }

    // The session mode the screen shield enters on locking; this headless shell has no shield
    // (it needs a display manager to lock).
    SetLocked(locked) {
        if (locked)
            Main.sessionMode.pushMode('unlock-dialog');
        else
            Main.sessionMode.popMode('unlock-dialog');
    }

    // The program's button in the top bar: each entry of its menu as "label" or
    // "submenu/label", with its tick. Empty while there is no button.
    ProgramButton() {
        const button = Main.panel.statusArea['tintara'];
        if (!button)
            return [];
        return this._menuEntries(button.menu).map(([path, item]) =>
            [path, item._ornament === PopupMenu.Ornament.CHECK]);
    }

    _menuEntries(menu, prefix = '') {
        const entries = [];
        for (const item of menu._getMenuItems()) {
            if (item instanceof PopupMenu.PopupSubMenuMenuItem)
                entries.push(...this._menuEntries(item.menu, `${prefix}${item.label.text}/`));
            else if (item.label)
                entries.push([prefix + item.label.text, item]);
        }
        return entries;
    }

    ActivateEntry(path) {
        const button = Main.panel.statusArea['tintara'];
        const found = button ? this._menuEntries(button.menu).find(([p]) => p === path) : null;
        if (found)
            found[1].activate(Clutter.get_current_event());
        return found !== undefined && found !== null;
    }

    // A real click of the pointer in the middle of the button.
    ClickProgramButton(number) {
        const button = Main.panel.statusArea['tintara'];
        if (!button)
            return;
        const [x, y] = button.get_transformed_position();
        const [width, height] = button.get_transformed_size();
        const time = GLib.get_monotonic_time();
        this._pointer.notify_absolute_motion(time, x + width / 2, y + height / 2);
        this._pointer.notify_button(time + 10, number, Clutter.ButtonState.PRESSED);
        this._pointer.notify_button(time + 20, number, Clutter.ButtonState.RELEASED);
    }

    Notifications() {
        const shown = [];
        for (const source of Main.messageTray.getSources()) {
            for (const notification of source.notifications) {
                shown.push([notification.title ?? '',
                    notification.body ?? notification.bannerBodyText ?? '']);
            }
        }
        return shown;
    }

    OpenProgramMenu() {
        Main.panel.statusArea['tintara']?.menu.open();
    }

    X11Environment() {
        return [GLib.getenv('DISPLAY') ?? '', GLib.getenv('XAUTHORITY') ?? ''];
    }

    Redraw() {
        global.stage.queue_redraw();
    }

    // Frames the stage has painted since the helper started.
    PaintCount() {
        return this._paints;
    }

    // Monitors' frames painted whole and painted in part since the helper started.
    ViewFrames() {
        return [this._wholeViews, this._partialViews];
    }

    // For measuring GNOME Shell under settings it reads from its environment.
    SetEnvironment(name, value) {
        GLib.setenv(name, value, true);
    }

    Monitors() {
        return Main.layoutManager.monitors.map(m => [m.x, m.y, m.width, m.height]);
    }
};
