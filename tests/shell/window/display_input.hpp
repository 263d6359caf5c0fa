#pragma once
// Drives the pointer and the keyboard through the X server's test extension, so that the toolkit sees the same
// events as from a real mouse. Kept apart from the tests: the X headers' macros clash with
// GoogleTest's names.

namespace qv::shell::test {

// From the main loop, one step every 40 ms: moves to (from), presses the first button, moves to
// (to) in twelve steps and a little further, and releases the button there. Screen coordinates.
void drag_with_the_pointer(int from_x, int from_y, int to_x, int to_y);

// At once: presses the keys of `combination` ("ctrl+l", "Return": modifiers first, each a key name
// of X) and lets them go in the opposite order, as one stroke of the keyboard.
void press_keys(const char* combination);

}  // namespace qv::shell::test
