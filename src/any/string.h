// The system's Unicode string: 16-bit code units (UTF-16, as Windows' wide
// text). Names travel as any::string; on Windows the file system receives
// them as wide text, elsewhere as narrow (UTF-8) text through narrow().
// narrow() is for system calls only: the texts of messages are UTF-8 on
// every system (message_text), and everything that shows them reads UTF-8.
#pragma once

#include <compare>
#include <cstddef>
#include <string>

namespace any {

class string {
public:
    string() = default;
    // From UTF-16 code units; no conversion.
    explicit string(std::u16string units) : text_(std::move(units)) {}
    string(const char16_t* units) : text_(units) {}
    // From narrow system text (on Windows the ANSI code page, elsewhere
    // UTF-8). Raises any::exception "cannot convert to Unicode" when the
    // system converts nothing from a non-empty text.
    static string from_narrow(const std::string& text);

    // Out of line: one copy in the program rather than one per object.
    string(const string& other);
    string& operator=(const string& other) {
        text_ = other.text_;
        return *this;
    }
    string(string&&) noexcept;
    string& operator=(string&&) noexcept = default;

    // The text as zero-terminated narrow system text, for system calls,
    // valid until the next narrow() on this object or its destruction. On
    // Windows that is the ANSI code page: never put it in a message (see
    // message_text). Never raises: on Windows a text that no installed code
    // page holds is written through a fixed alphabet, component by
    // component, keeping separators and the drive.
    const char* narrow() const;

    const std::u16string& wide() const noexcept { return text_; }
    std::u16string& wide() noexcept { return text_; }
    std::size_t length() const noexcept { return text_.size(); }
    bool empty() const noexcept { return text_.empty(); }
    char16_t operator[](std::size_t i) const { return text_[i]; }

    string substr(std::size_t pos, std::size_t n = std::u16string::npos) const {
        return string(text_.substr(pos, n));
    }
    string& operator+=(const string& other) {
        text_ += other.text_;
        return *this;
    }
    string& operator+=(char16_t unit) {
        text_ += unit;
        return *this;
    }
    friend string operator+(string a, const string& b) { return a += b; }
    friend bool operator==(const string& a, const string& b) { return a.text_ == b.text_; }
    friend std::strong_ordering operator<=>(const string& a, const string& b) {
        return a.text_ <=> b.text_;
    }

private:
    std::u16string text_;
    mutable std::string narrow_;  // the last narrow() result
};

// A name or path for the text of a message: UTF-8, the one encoding of
// exception texts. Always valid UTF-8: a byte that was not UTF-8 in a
// system's name (U+DC80 to U+DCFF, see from_narrow) is written "\xHH", any
// other lone surrogate as U+FFFD.
std::string message_text(const string& text);

}  // namespace any
