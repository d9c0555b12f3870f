
export default class TintaraExtension extends Extension {
    enable() {
        this._service = new ScreenColorService(@VERSION@);
        this._service.enable();
    }

    disable() {
        this._service.disable();
        this._service = null;
    }
}
