#pragma once

// Internal to the layer: what the Qt host's windows and its dialogs share (in QtHost.cpp).

#include "platform/appkit/qt/WindowPolicy.h"

class QWidget;

namespace appkit::qt {

// What the window system's decisions go by, as known now: the X server is asked who holds the
// keyboard; off X, Qt's word counts.
WindowPolicy::Situation situation();
bool activationReportHolds();
// While the program answers what the user asked of it from outside its windows (UserRequest).
int& userRequests();
// Brings `w` forward with the keyboard in the user's name (the question up, while one is).
void activateForUser(QWidget& w);
// Marks `w` as wanting the user's attention, until the user turns to the program.
void markWantsAttention(QWidget& w);
// The height of the primary screen, for turning the program's screen coordinates (y up) into Qt's.
double primaryHeight();

// In QtDialogs.cpp: the question that waited for the user comes forward (a user's request).
void bringWaitingQuestionForward();

}  // namespace appkit::qt
