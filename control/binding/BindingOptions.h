#pragma once

// The options of the bindings (SliderBinding, ButtonBinding, MenuBinding, FieldBinding,
// TextBinding) share one vocabulary: an option of a given name means the same thing and runs at
// the same moment in every binding that has it. Each binding's Options names only what it offers.
//
// Showing the value (show(): when bound, whenever the model reports a change, after a refused
// write, and for a field or a name after every write, which replaces the text typed):
//   hideUnread   a value that cannot be read hides the control (else the control rests at its
//                lowest state and stays shown).
//   keepUnread   a value that cannot be read leaves the control as it shows; the control is
//                then hidden or shown by shownWhen alone (without one, never by the binding). It
//                decides nothing about writing (see writeUnread).
//   shownWhen    the model's rule for whether the control shows at all (a level the unity entry
//                fixes, a speaker set the output mode does not feed): asked at every show, false
//                hides the control and true shows it (a value that cannot be read still hides it
//                where hideUnread says so); no answer (what the rule reads cannot be read) leaves
//                the control hidden or shown. The binding draws the control's visibility; no
//                block sets it by hand.
//   enabledWhen  the model's rule for whether the user may change the value (unity gain holds
//                the level): asked at every show, false draws the control greyed where its kind
//                has a greyed look (a knob its strip's greyed form, a value field grey text and
//                no double click to type) and true ungreyed; asked again first in every action
//                (see below), whatever the gesture. The binding draws the greyed look; no block
//                sets it by hand, and no block gives a bound control an action of its own.
//   Whatever a rule reads beyond the bound value the binding follows too (follow()), so that
//   the control is drawn again when it changes.
//   afterShow    (FollowingBinding::afterShow) last in every show, whatever was shown: what else
//                depends on the value (visibility of other controls, captions, layout). The
//                binding is the value's one listener in a block.
//
// Writing what the user asked (a press, a drag, a click, a pick, a typed number or name, a
// slider's Option-click `reset` and Option-Command-click `resetEvery`), in this order:
//   0. writeUnread  a value that cannot be read (a menu: whose choice is not on the menu) still
//                   takes the action's write; without it such a value takes none (the control
//                   shows the model again).
//   1. enabledWhen  asked first; false writes nothing (the control shows the model again, so
//                   that the next allowed action starts from what the unit holds).
//   2. confirm      asked next with the value asked (a change the user confirms); false writes
//                   nothing and counts as refused.
//   3. alongWrite   just before the write, with the value asked.
//   4. the write, once (a field: then `endEditing` closes the typing session).
//   5. refused      after a refused write (the model kept its old value), once the control shows
//                   the model again.
//   6. everyChannel after an accepted write of an action made with Command held, with the value
//                   asked: every channel of the unit takes it alike (the clicked one was written
//                   at 4). A slider's `resetEvery` is given userMayChange() (BoundModel.h), which
//                   it asks of each value it reaches: a value whose control is greyed takes
//                   nothing.
//   7. afterWrite   (no arguments) last after every action the binding took up, whether it wrote,
//                   was refused, was declined or wrote nothing. What needs the value asked runs
//                   along the write (alongWrite).
