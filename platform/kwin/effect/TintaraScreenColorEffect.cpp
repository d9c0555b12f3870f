#include "TintaraScreenColorEffect.h"

#include <core/output.h>
#include <core/rendertarget.h>
#include <core/renderviewport.h>
#include <effect/effecthandler.h>
#include <opengl/glframebuffer.h>
#include <opengl/glshader.h>
#include <opengl/glshadermanager.h>
#include <opengl/gltexture.h>
#include <opengl/openglcontext.h>

#include <KGlobalAccel>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QLoggingCategory>
#include <QMatrix4x4>
#include <QVector2D>
#include <QVector3D>

Q_LOGGING_CATEGORY(TINTARA_EFFECT, "tintara.kwin.effect", QtInfoMsg)

namespace {

const QString bus_name = QStringLiteral(TINTARA_KWIN_BUS_NAME);
const QString interface_name = QStringLiteral(TINTARA_KWIN_INTERFACE);
const QString object_path = QStringLiteral(TINTARA_KWIN_OBJECT_PATH);
// The name under which KWin's shortcuts keep the keys, in its "kwin" component.
const QString shortcut_action = QStringLiteral("TintaraColorCorrection");

// As KWin's own effects convert between encodings.
constexpr KWin::RenderingIntent rendering_intent = KWin::RenderingIntent::Perceptual;

// Before all other effects in the chain, so that the matrix applies to what they drew too.
constexpr int first_in_chain = 1;

// Colours arrive premultiplied by alpha; the matrix works on the straight values, so alpha is
// divided out and put back. Where the output is not encoded as plain sRGB (Wayland), the values
// are first taken to the sRGB values the user sees and afterwards back to the output's encoding,
// exactly as OutputEncoding::correct() does (curve kinds as KWin numbers them: 0 sRGB, 1 linear,
// 2 PQ, 3 gamma 2.2; ranges in nits; the affine maps from KWin's ColorDescription::toOther).
const char* const correction_body = R"(
uniform sampler2D sampler;
uniform vec3 tintara_row0;
uniform vec3 tintara_row1;
uniform vec3 tintara_row2;
uniform int tintara_convert;
uniform int tintara_output_kind;
uniform vec2 tintara_output_range;
uniform int tintara_srgb_kind;
uniform vec2 tintara_srgb_range;
uniform mat4 tintara_to_srgb;
uniform mat4 tintara_from_srgb;

const float tintara_pq_m1 = 2610.0 / 16384.0;
const float tintara_pq_m2 = 2523.0 / 4096.0 * 128.0;
const float tintara_pq_c1 = 3424.0 / 4096.0;
const float tintara_pq_c2 = 2413.0 / 4096.0 * 32.0;
const float tintara_pq_c3 = 2392.0 / 4096.0 * 32.0;

float tintara_decode(int kind, float e) {
    if (kind == 0) {
        return e < 0.04045 ? max(e / 12.92, 0.0) : clamp(pow((e + 0.055) / 1.055, 2.4), 0.0, 1.0);
    }
    if (kind == 1) {
        return e;
    }
    if (kind == 3) {
        return pow(max(e, 0.0), 2.2);
    }
    float p = pow(clamp(e, 0.0, 1.0), 1.0 / tintara_pq_m2);
    return pow(max(p - tintara_pq_c1, 0.0) / (tintara_pq_c2 - tintara_pq_c3 * p), 1.0 / tintara_pq_m1);
}

float tintara_encode(int kind, float r) {
    if (kind == 0) {
        return r < 0.0031308 ? max(r * 12.92, 0.0)
                             : clamp(1.055 * pow(max(r, 0.0), 1.0 / 2.4) - 0.055, 0.0, 1.0);
    }
    if (kind == 1) {
        return r;
    }
    if (kind == 3) {
        return pow(clamp(r, 0.0, 1.0), 1.0 / 2.2);
    }
    float p = pow(clamp(r, 0.0, 1.0), tintara_pq_m1);
    return pow((tintara_pq_c1 + tintara_pq_c2 * p) / (1.0 + tintara_pq_c3 * p), tintara_pq_m2);
}

vec3 tintara_to_nits(int kind, vec2 range, vec3 e) {
    vec3 relative = vec3(tintara_decode(kind, e.r), tintara_decode(kind, e.g),
                         tintara_decode(kind, e.b));
    return relative * (range.y - range.x) + range.x;
}

vec3 tintara_to_encoded(int kind, vec2 range, vec3 nits) {
    vec3 relative = (nits - range.x) / (range.y - range.x);
    return vec3(tintara_encode(kind, relative.r), tintara_encode(kind, relative.g),
                tintara_encode(kind, relative.b));
}

vec4 tintara_correct(vec4 color) {
    if (color.a <= 0.0) {
        return color;
    }
    vec3 values = color.rgb / color.a;
    if (tintara_convert != 0) {
        vec3 light = tintara_to_nits(tintara_output_kind, tintara_output_range, values);
        light = (tintara_to_srgb * vec4(light, 1.0)).rgb;
        values = tintara_to_encoded(tintara_srgb_kind, tintara_srgb_range, light);
    }
    values = clamp(vec3(dot(tintara_row0, values), dot(tintara_row1, values),
                        dot(tintara_row2, values)), 0.0, 1.0);
    if (tintara_convert != 0) {
        vec3 light = tintara_to_nits(tintara_srgb_kind, tintara_srgb_range, values);
        light = (tintara_from_srgb * vec4(light, 1.0)).rgb;
        values = tintara_to_encoded(tintara_output_kind, tintara_output_range, light);
    }
    return vec4(values * color.a, color.a);
}
)";

// The fragment shader in the dialect of the vertex shader KWin generates for this context.
QByteArray correction_fragment_source() {
    const KWin::OpenGlContext* context = KWin::OpenGlContext::currentContext();
    const bool gles = context->isOpenGLES();
    const bool modern = gles ? context->glslVersion() >= KWin::Version(3, 0)
                             : context->glslVersion() >= KWin::Version(1, 40);
    QByteArray source;
    if (modern) {
        source += gles ? "#version 300 es\nprecision highp float;\n" : "#version 140\n";
        source += "in vec2 texcoord0;\nout vec4 fragColor;\n";
        source += correction_body;
        source += "void main() { fragColor = tintara_correct(texture(sampler, texcoord0)); }\n";
    } else {
        source += gles ? "precision highp float;\n" : "";
        source += "varying vec2 texcoord0;\n";
        source += correction_body;
        source +=
            "void main() { gl_FragColor = tintara_correct(texture2D(sampler, texcoord0)); }\n";
    }
    return source;
}

} // namespace

TintaraScreenColorEffect::TintaraScreenColorEffect()
    : client(QDBusConnection::sessionBus(), [this] { clear(); }) {
    qDBusRegisterMetaType<QList<double>>();
    qDBusRegisterMetaType<QList<int>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(object_path, interface_name, this,
                            QDBusConnection::ExportScriptableSlots)) {
        qCWarning(TINTARA_EFFECT) << "Cannot offer" << object_path << "on the session bus";
    }
    if (!bus.registerService(bus_name)) {
        qCWarning(TINTARA_EFFECT) << "Cannot own" << bus_name
                                  << "on the session bus:" << bus.lastError().message();
    }
    connect(KWin::effects, &KWin::EffectsHandler::screenRemoved, this,
            &TintaraScreenColorEffect::on_screen_removed);
    connect(KWin::effects, &KWin::EffectsHandler::screenAdded, this,
            &TintaraScreenColorEffect::repaint_all);
}

TintaraScreenColorEffect::~TintaraScreenColorEffect() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(bus_name);
    bus.unregisterObject(object_path);
    if (!offscreens.empty() || shader) {
        KWin::effects->makeOpenGLContextCurrent();
        offscreens.clear();
        shader.reset();
    }
}

bool TintaraScreenColorEffect::supported() {
    return KWin::effects->isOpenGLCompositing();
}

bool TintaraScreenColorEffect::isActive() const {
    return correction.corrects_any_of(static_cast<int>(KWin::effects->screens().size())) &&
           !shader_failed;
}

int TintaraScreenColorEffect::requestedEffectChainPosition() const {
    return first_in_chain;
}

bool TintaraScreenColorEffect::caller_may_change() {
    if (!calledFromDBus()) {
        return true;
    }
    const QString caller = message().service();
    if (!client.client().isEmpty() && client.client() != caller) {
        sendErrorReply(QDBusError::AccessDenied,
                       QStringLiteral("Another program holds the screen colour correction."));
        return false;
    }
    return true;
}

void TintaraScreenColorEffect::SetCorrection(const QList<double>& matrix,
                                             const QList<int>& ignored_monitors) {
    const QString fault = ScreenCorrection::fault_of(matrix);
    if (!fault.isEmpty()) {
        sendErrorReply(QDBusError::InvalidArgs, fault);
        return;
    }
    if (!caller_may_change()) {
        return;
    }
    if (calledFromDBus()) {
        client.follow(message().service());
        hold_shortcut();
    }
    show(matrix, ignored_monitors);
}

void TintaraScreenColorEffect::Reset() {
    if (caller_may_change()) {
        clear();
    }
}

void TintaraScreenColorEffect::show(const QList<double>& matrix,
                                    const QList<int>& ignored_monitors) {
    correction.set(matrix, ignored_monitors);
    repaint_all();
}

void TintaraScreenColorEffect::clear() {
    client.stop();
    release_shortcut();
    correction.clear();
    repaint_all();
}

// KWin keeps the keys the user may have chosen for the action under its name; without a choice the
// program's own keys hold. Shift is allowed too, as the program's other shortcut paths allow it.
void TintaraScreenColorEffect::hold_shortcut() {
    if (shortcut) {
        return;
    }
    shortcut = std::make_unique<QAction>();
    shortcut->setObjectName(shortcut_action);
    shortcut->setText(tr("Tintara: colour correction shortcut"));
    const QList<QKeySequence> keys = {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H),
                                      QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_H)};
    KGlobalAccel::self()->setDefaultShortcut(shortcut.get(), keys);
    if (!KGlobalAccel::self()->setShortcut(shortcut.get(), keys)) {
        qCWarning(TINTARA_EFFECT) << "KWin's global shortcuts did not take Ctrl+Alt+H";
    }
    connect(shortcut.get(), &QAction::triggered, this, &TintaraScreenColorEffect::report_shortcut);
}

// Sent by hand: Qt would name the interface after the class, not the one the object offers.
void TintaraScreenColorEffect::report_shortcut() {
    QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
        object_path, interface_name, QStringLiteral("ShortcutActivated")));
}

// A deleted action leaves its keys to others while KWin remembers the user's choice for it.
void TintaraScreenColorEffect::release_shortcut() {
    shortcut.reset();
}

void TintaraScreenColorEffect::repaint_all() {
    for (auto& [screen, offscreen] : offscreens) {
        offscreen.painted_fully = false;
    }
    KWin::effects->addRepaintFull();
}

void TintaraScreenColorEffect::on_screen_removed(KWin::Output* screen) {
    if (auto found = offscreens.find(screen); found != offscreens.end()) {
        KWin::effects->makeOpenGLContextCurrent();
        offscreens.erase(found);
    }
    repaint_all();
}

void TintaraScreenColorEffect::prePaintScreen(KWin::ScreenPrePaintData& data,
                                              std::chrono::milliseconds presentTime) {
    // The offscreen picture must hold every pixel before parts of it are repainted.
    const auto found = offscreens.find(data.screen);
    if (found == offscreens.end() || !found->second.painted_fully) {
        data.paint = KWin::effects->virtualScreenGeometry();
    }
    KWin::effects->prePaintScreen(data, presentTime);
}

QList<QRect> TintaraScreenColorEffect::areas_in(const QRectF& render_rect, bool corrected) const {
    QList<QRect> areas;
    const QList<KWin::Output*> screens = KWin::effects->screens();
    for (int index = 0; index < screens.size(); ++index) {
        const QRect area = screens[index]->geometry().intersected(render_rect.toAlignedRect());
        if (!area.isEmpty() && correction.corrects_monitor(index) == corrected) {
            areas.append(area);
        }
    }
    return areas;
}

TintaraScreenColorEffect::Offscreen*
TintaraScreenColorEffect::offscreen_for(const KWin::RenderTarget& renderTarget,
                                        KWin::Output* screen) {
    Offscreen& offscreen = offscreens[screen];
    const QSize size = renderTarget.size();
    const bool plain_srgb = renderTarget.colorDescription() == KWin::ColorDescription::sRGB;
    const GLenum format = plain_srgb ? GL_RGBA8 : GL_RGBA16F;
    if (!offscreen.texture || offscreen.texture->size() != size ||
        offscreen.texture->internalFormat() != format) {
        offscreen.texture = KWin::GLTexture::allocate(format, size);
        if (!offscreen.texture) {
            offscreens.erase(screen);
            return nullptr;
        }
        offscreen.texture->setFilter(GL_NEAREST);
        offscreen.texture->setWrapMode(GL_CLAMP_TO_EDGE);
        offscreen.framebuffer = std::make_unique<KWin::GLFramebuffer>(offscreen.texture.get());
        offscreen.painted_fully = false;
    }
    offscreen.texture->setContentTransform(renderTarget.transform());
    return &offscreen;
}

void TintaraScreenColorEffect::set_encoding_uniforms(KWin::GLShader* with,
                                                     const KWin::ColorDescription& encoding) {
    const KWin::ColorDescription& srgb = KWin::ColorDescription::sRGB;
    const bool convert = !(encoding == srgb);
    with->setUniform("tintara_convert", convert ? 1 : 0);
    if (!convert) {
        return;
    }
    const KWin::TransferFunction output_curve = encoding.transferFunction();
    const KWin::TransferFunction srgb_curve = srgb.transferFunction();
    with->setUniform("tintara_output_kind", static_cast<int>(output_curve.type));
    with->setUniform("tintara_output_range",
                     QVector2D(float(output_curve.minLuminance), float(output_curve.maxLuminance)));
    with->setUniform("tintara_srgb_kind", static_cast<int>(srgb_curve.type));
    with->setUniform("tintara_srgb_range",
                     QVector2D(float(srgb_curve.minLuminance), float(srgb_curve.maxLuminance)));
    with->setUniform("tintara_to_srgb", encoding.toOther(srgb, rendering_intent));
    with->setUniform("tintara_from_srgb", srgb.toOther(encoding, rendering_intent));
}

KWin::GLShader* TintaraScreenColorEffect::correction_shader() {
    if (!shader && !shader_failed) {
        shader = KWin::ShaderManager::instance()->generateCustomShader(
            KWin::ShaderTrait::MapTexture, QByteArray(), correction_fragment_source());
        if (!shader || !shader->isValid()) {
            qCWarning(TINTARA_EFFECT) << "The colour correction shader does not compile here";
            shader.reset();
            shader_failed = true;
        }
    }
    return shader.get();
}

void TintaraScreenColorEffect::draw(KWin::GLShader* with, const KWin::RenderViewport& viewport,
                                    const KWin::ColorDescription& encoding,
                                    KWin::GLTexture& texture) {
    const qreal scale = viewport.scale();
    const QRectF rect = viewport.renderRect();
    QMatrix4x4 placement;
    placement.translate(rect.x() * scale, rect.y() * scale);
    KWin::ShaderManager::instance()->pushShader(with);
    with->setUniform(KWin::GLShader::Mat4Uniform::ModelViewProjectionMatrix,
                     viewport.projectionMatrix() * placement);
    if (with == shader.get()) {
        const std::array<float, 9>& m = correction.matrix();
        with->setUniform("tintara_row0", QVector3D(m[0], m[1], m[2]));
        with->setUniform("tintara_row1", QVector3D(m[3], m[4], m[5]));
        with->setUniform("tintara_row2", QVector3D(m[6], m[7], m[8]));
        set_encoding_uniforms(with, encoding);
    }
    texture.render(rect.size() * scale);
    KWin::ShaderManager::instance()->popShader();
}

void TintaraScreenColorEffect::paintScreen(const KWin::RenderTarget& renderTarget,
                                           const KWin::RenderViewport& viewport, int mask,
                                           const QRegion& region, KWin::Output* screen) {
    const QRectF rect = viewport.renderRect();
    const QList<QRect> corrected = areas_in(rect, true);
    KWin::GLShader* matrix_shader = corrected.isEmpty() ? nullptr : correction_shader();
    Offscreen* offscreen = matrix_shader ? offscreen_for(renderTarget, screen) : nullptr;
    if (!offscreen) {
        KWin::effects->paintScreen(renderTarget, viewport, mask, region, screen);
        return;
    }

    KWin::RenderTarget offscreen_target(offscreen->framebuffer.get(),
                                        renderTarget.colorDescription());
    KWin::RenderViewport offscreen_viewport(rect, viewport.scale(), offscreen_target);
    KWin::GLFramebuffer::pushFramebuffer(offscreen->framebuffer.get());
    KWin::effects->paintScreen(offscreen_target, offscreen_viewport, mask, region, screen);
    KWin::GLFramebuffer::popFramebuffer();
    offscreen->painted_fully = true;

    const QList<QRect> left_alone = areas_in(rect, false);
    if (left_alone.isEmpty()) {
        draw(matrix_shader, viewport, renderTarget.colorDescription(), *offscreen->texture);
        return;
    }
    // Several monitors share this picture (one X screen): the ones left alone are copied as they
    // are, the others drawn through the matrix inside their own bounds.
    KWin::GLShader* plain = KWin::ShaderManager::instance()->shader(KWin::ShaderTrait::MapTexture);
    draw(plain, viewport, renderTarget.colorDescription(), *offscreen->texture);
    const qreal scale = viewport.scale();
    const int target_height = renderTarget.size().height();
    glEnable(GL_SCISSOR_TEST);
    for (const QRect& area : corrected) {
        const QRectF local = QRectF(area).translated(-rect.topLeft());
        const QRect pixels(QPointF(local.x() * scale, local.y() * scale).toPoint(),
                           QSizeF(local.width() * scale, local.height() * scale).toSize());
        glScissor(pixels.x(), target_height - pixels.y() - pixels.height(), pixels.width(),
                  pixels.height());
        draw(matrix_shader, viewport, renderTarget.colorDescription(), *offscreen->texture);
    }
    glDisable(GL_SCISSOR_TEST);
}

KWIN_EFFECT_FACTORY_SUPPORTED(TintaraScreenColorEffect, "metadata.json",
                              return TintaraScreenColorEffect::supported();)

#include "TintaraScreenColorEffect.moc"
