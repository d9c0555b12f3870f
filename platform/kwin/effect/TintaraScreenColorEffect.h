#pragma once

#include "ClientWatch.h"
#include "ScreenCorrection.h"

#include <effect/effect.h>

#include <QAction>
#include <QDBusContext>
#include <QList>
#include <QRect>

#include <map>
#include <memory>

namespace KWin {
class ColorDescription;
class GLFramebuffer;
class GLShader;
class GLTexture;
class Output;
} // namespace KWin

// Draws the whole screen through clamp(M·rgb) of the sRGB values the user sees (on outputs
// encoded otherwise, such as Wayland's, taken there and back as OutputEncoding shows), monitor by
// monitor, for the one D-Bus client that set the matrix; when that client leaves the bus in any
// way, the screen goes back to its own colours. The identity, or every monitor left alone, costs
// nothing: the effect is then inactive and KWin skips it.
//
// D-Bus, in the shape of the program's GNOME Shell extension:
//   SetCorrection(ad matrix, ai ignored_monitors)   nine entries, row-major; monitors from 1
//   Reset()
//   signal ShortcutActivated()   Ctrl+Alt+H (or what the user set for it in KWin's shortcuts)
// The shortcut belongs to the client that holds the correction, for as long as it holds it: X key
// grabs would miss every Wayland window, KWin's own global shortcuts see them all.
// A call from another client while one holds the correction is refused, as is a matrix with a
// wrong count or an entry that is not a finite number; a refused call changes nothing.
class TintaraScreenColorEffect : public KWin::Effect, protected QDBusContext {
    Q_OBJECT

public:
    TintaraScreenColorEffect();
    ~TintaraScreenColorEffect() override;

    static bool supported();

    bool isActive() const override;
    int requestedEffectChainPosition() const override;
    void prePaintScreen(KWin::ScreenPrePaintData& data,
                        std::chrono::milliseconds presentTime) override;
    void paintScreen(const KWin::RenderTarget& renderTarget, const KWin::RenderViewport& viewport,
                     int mask, const QRegion& region, KWin::Output* screen) override;

public Q_SLOTS:
    Q_SCRIPTABLE void SetCorrection(const QList<double>& matrix,
                                    const QList<int>& ignored_monitors);
    Q_SCRIPTABLE void Reset();

private:
    struct Offscreen {
        std::unique_ptr<KWin::GLTexture> texture;
        std::unique_ptr<KWin::GLFramebuffer> framebuffer;
        bool painted_fully = false;
    };

    bool caller_may_change();
    void show(const QList<double>& matrix, const QList<int>& ignored_monitors);
    void clear();
    void repaint_all();
    QList<QRect> areas_in(const QRectF& render_rect, bool corrected) const;
    Offscreen* offscreen_for(const KWin::RenderTarget& renderTarget, KWin::Output* screen);
    KWin::GLShader* correction_shader();
    void draw(KWin::GLShader* with, const KWin::RenderViewport& viewport,
              const KWin::ColorDescription& encoding, KWin::GLTexture& texture);
    void set_encoding_uniforms(KWin::GLShader* with, const KWin::ColorDescription& encoding);
    void on_screen_removed(KWin::Output* screen);
    void hold_shortcut();
    void release_shortcut();
    void report_shortcut();

    ScreenCorrection correction;
    ClientWatch client;
    std::unique_ptr<QAction> shortcut;
    std::map<KWin::Output*, Offscreen> offscreens;
    std::unique_ptr<KWin::GLShader> shader;
    bool shader_failed = false;
};
