// Buttons and single-line edits.
#pragma once

#include "controls.h"

#include <cstdint>
#include <string>

class TButton : public TWinControl {
public:
    TButton();

    void SetCaption(const std::string &Value);

private:
    static void OnClicked(GtkButton *Button, TButton *Self);
};

// A single-line edit. Its text is a byte string, used as it stands. When it receives the focus other
// than by a mouse press on it, all its text is selected.
class TEdit : public TWinControl {
public:
    TEdit();

    std::string Text() const;
    void SetText(const std::string &Value);

    // Marks the edit as meant for numbers. Only a mark: any text can still be typed or pasted.
    bool NumbersOnly() const noexcept { return FNumbersOnly; }
    void SetNumbersOnly(bool Value) noexcept { FNumbersOnly = Value; }

    // The height the edit needs for one line of text in the current font.
    int32_t NaturalHeight() const;

private:
    bool FNumbersOnly = false;
};
