#pragma once

// How the windows are composed: through OpenGL where it is a graphics
// card's, in software where OpenGL is itself drawn by the processor (there,
// composing through it costs several cores while a room plays, for the
// same pictures).

#include <QString>

namespace rivano::ui {

enum class RenderingPath {
    OpenGL,    // every window composed through OpenGL
    Software,  // windows and the player's view drawn by the processor
    Users,     // the user's own QT_WIDGETS_RHI / QT_QUICK_BACKEND stand
};

// Whether an OpenGL renderer string names a rasterizer that runs on the
// processor (Mesa's llvmpipe, softpipe, swrast and the like).
bool IsSoftwareRenderer(const QString& renderer);

// Chooses once, after the application object exists and before any window
// or web view: asks OpenGL which renderer it has. Returns what was chosen;
// later calls return the same.
RenderingPath ChooseRenderingPath();

// The renderer string asked ("" when OpenGL could not be had, or was not
// asked because the user's settings stand).
QString AskedRenderer();

}  // namespace rivano::ui
