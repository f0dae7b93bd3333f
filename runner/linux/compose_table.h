// The compose table: the sequences of dead keys and of the Compose key that make one character
// (´ then e makes é), read from the locale's Compose file.
//
// The toolkit's own input method (the "compose" one, used when no IBus or fcitx runs) reads and
// parses that file at the first key typed into a text field of the process, inside that key:
// 3 to 5 ms on one core, which made the first key of a search the slowest of all. The toolkit
// leaves it out of the start on purpose, and so does this: LoadComposeTableAtFirstTextFocus has
// it read once the first text field has the keyboard focus, after the frame that shows that
// focus, so the first key costs what the next ones do.
//
// Nothing else changes: the table is the toolkit's own, read the way it reads it. Only the
// compose input method is asked; another (IBus, fcitx) takes every key it is given for the
// user's, and some act on a lone Shift (switching between their modes), so none is given one.
#pragma once

class QObject;
class QPlatformInputContext;

namespace runner {

// Call once, after the application object is made. Does nothing where the toolkit uses another
// input method, or none.
void LoadComposeTableAtFirstTextFocus();

// Has `context` read its compose table now, if it is the toolkit's compose input method and the
// keyboard focus is on something that takes text (the method reads its table for such only).
// False, with nothing done, otherwise. The key it is handed is a lone left Shift, which a compose
// table ignores: it starts no sequence and ends none being typed.
bool LoadComposeTable(QPlatformInputContext* context);

// Whether `object` takes typed text through input methods (a line edit, a text field).
bool TakesText(QObject* object);

}  // namespace runner
