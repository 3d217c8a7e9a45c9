#ifndef ACCESSIBLENAMES_H
#define ACCESSIBLENAMES_H

class QWidget;

// Screen readers announce an input by its accessible name. Left to Qt, a field without one is
// announced by its group box's title, and a combo box by its current item, so that five fields
// of one group all sound alike.
namespace AccessibleNames {

// Gives every input under `root` that has no accessible name yet the text of its label (the
// label whose buddy it is), or, with no such label, the title of the group box it sits in;
// without the mnemonic's "&" and the trailing colon. Call once the texts are translated.
void nameInputs(QWidget *root);

} // namespace AccessibleNames

#endif // ACCESSIBLENAMES_H
