#pragma once

#include "control/access/AudioDevices.h"
#include "control/access/ControllerAccessPoints.h"
#include "device-model/tests/ModelTestSupport.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Screen.h"

namespace zelmar::test {

// The fixture the views' tests share: an emulated system on a virtual clock (the model fixture),
// a fresh application with one 1440 x 900 screen, and the globals the views read (the main
// window controller and the device list) cleared when the test ends. A page's fixture builds its
// views and sets the controller after this SetUp, and lets its own objects go in its TearDown
// before it calls this one's. A test that starts over calls TearDown() and SetUp().
class ViewsFixture : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        appkit::Application::resetForTesting();
        appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, 1440, 900}, {0, 0, 1440, 875})});
    }
    void TearDown() override {
        audioDevices.clear();
        viewController.reset();
        appkit::Application::resetForTesting();
        appkit::Screen::setScreensForTesting({});
        ModelFixture::TearDown();
    }
};

}  // namespace zelmar::test
