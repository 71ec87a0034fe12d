#pragma once

// The options of the bindings (SliderBinding, ButtonBinding, MenuBinding, FieldBinding) share one
// vocabulary: an option of a given name means the same thing and runs at the same moment in
// every binding that has it. Each binding's Options names only what it offers.
//
// Showing the value (show(): when bound, whenever the model reports a change, after a refused
// write, and for a field after every write, which replaces the text typed):
//   hideUnread   a value that cannot be read hides the control (else the control rests at its
//                lowest state and stays shown).
//   keepUnread   a value that cannot be read leaves the control as it shows; the block alone shows
//                and hides it. It decides nothing about writing (see writeUnread).
//   afterShow    (FollowingBinding::afterShow) last in every show, whatever was shown: what else
//                depends on the value (visibility of other controls, captions, layout). The
//                binding is the value's one listener in a block.
//
// Writing what the user asked (a press, a click, a pick, a typed number), in this order:
//   0. writeUnread  a value that cannot be read (a menu: whose choice is not on the menu) still
//                   takes the action's write; without it such a value takes none (the control
//                   shows the model again).
//   1. canWrite     asked first; false writes nothing (the control shows the model again).
//   2. confirm      asked next with the value asked (a change the user confirms); false writes
//                   nothing and counts as refused.
//   3. alongWrite   just before the write, with the value asked.
//   4. the write, once (a field: then `endEditing` closes the typing session).
//   5. refused      after a refused write (the model kept its old value), once the control shows
//                   the model again.
//   6. everyChannel after an accepted write of an action made with Command held, with the value
//                   asked: every channel of the unit takes it alike (the clicked one was written
//                   at 4).
//   7. afterWrite   (no arguments) last after every action the binding took up, whether it wrote,
//                   was refused, was declined or wrote nothing. What needs the value asked runs
//                   along the write (alongWrite).
