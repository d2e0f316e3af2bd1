#include "ui/rendering_path.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

#include <optional>

namespace rivano::ui {

namespace {

std::optional<RenderingPath> g_chosen;
QString g_renderer;

// The renderer OpenGL reports for a context of the default kind, or ""
// when none can be made (no OpenGL at all draws in software too).
QString AskRenderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return {};
    const auto* text =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return renderer;
}

}  // namespace

bool IsSoftwareRenderer(const QString& renderer) {
    static const QRegularExpression software(
        QStringLiteral(R"(\b(llvmpipe|softpipe|swrast|software rasterizer|lavapipe)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return renderer.trimmed().isEmpty() || software.match(renderer).hasMatch();
}

RenderingPath ChooseRenderingPath() {
    if (g_chosen) return *g_chosen;
    if (qEnvironmentVariableIsSet("QT_WIDGETS_RHI") || qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        g_chosen = RenderingPath::Users;
        return *g_chosen;
    }
    g_renderer = AskRenderer();
    if (IsSoftwareRenderer(g_renderer)) {
        // The player's view draws with the processor as well, so that no
        // window ever needs OpenGL and none is made again when the view's
        // first page begins.
        qputenv("QT_WIDGETS_RHI", "0");
        qputenv("QT_QUICK_BACKEND", "software");
        g_chosen = RenderingPath::Software;
    } else {
        // The web view composes its window through OpenGL. A window that
        // does not from the start has its native window destroyed and made
        // again once the view's first page begins: on screen, the main
        // window vanishes and comes back. So every window composes that way
        // from the first.
        qputenv("QT_WIDGETS_RHI", "1");
        g_chosen = RenderingPath::OpenGL;
    }
    return *g_chosen;
}

QString AskedRenderer() {
    return g_renderer;
}

}  // namespace rivano::ui
