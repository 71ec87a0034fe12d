#include "control/mixer/MixerInputView.h"

#include "control/mixer/MixerStyle.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/Window.h"

namespace zelmar {

InputButtonScrollView::InputButtonScrollView(appkit::Rect frame)
    : ScrollView(frame), inputButtonContentView(std::make_shared<InputButtonContentView>()) {
    setDocumentView(inputButtonContentView);
}

MixerInputView::MixerInputView(appkit::Rect frame)
    : CustomNSView(frame), inputButtonScrollView(std::make_shared<InputButtonScrollView>(appkit::Rect{0, 27, 350, 373})) {
    addSubview(inputButtonScrollView);
}

void MixerInputView::populate() {
    setFrameSize({350, ui::channelViewHeight});
    if (auto* w = window()) w->setContentSize({350, ui::channelViewHeight});
}

void MixerInputView::drawRect(const appkit::Rect& dirtyRect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(mixer::blockBackground());
    g->fillRect(dirtyRect);
}

}  // namespace zelmar
