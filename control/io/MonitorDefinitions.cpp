/*
 * Paints the monitor section's filler by filling the area being redrawn with background().
 */
#include "control/io/MonitorDefinitions.h"

#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

void MonitorBlock::drawRect(const appkit::Rect& dirtyRect) {
    appkit::setFillColor(background());
    appkit::rectFill(dirtyRect);
}

}  // namespace zelmar
