// Controls that keep the width the form gives them as long as their text fits, and grow
// to their text where the font needs more (a 12 pt or 16 pt desktop font).
#pragma once

class QWidget;

// Push buttons, edit fields and lists filled with their entries: a fixed width, the form's
// or the text's if that is wider. (Their own size hints would widen them even where the
// text fits: a button asks for the style's 80 px, an edit field for 17 characters, a list
// for room beyond its widest entry.) Labels follow their texts through their size hints,
// and are never squeezed below the form's width or the text they have now, where a
// scrolled window gives its rows only their minimums. Lists filled later (the cameras)
// follow their texts through their size hints, with the form's width as their minimum.
void FitWidthToText(QWidget* control);
