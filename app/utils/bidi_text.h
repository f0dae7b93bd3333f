// Pieces of text that keep their own direction inside a sentence of either direction.
//
// The bidirectional algorithm orders a sentence's runs by the sentence's direction: a time
// "1:06 AM" inside an Arabic sentence falls apart into "1:06" and "AM", which then stand right
// to left ("AM 1:06"). Wrapped in an isolate, the piece is laid out on its own and placed as
// one unit; the isolate's marks take no room on the screen.
#pragma once

#include <QString>

namespace app {

class BidiText {
public:
    BidiText() = delete;

    static constexpr char16_t kLeftToRightIsolate = u'\u2066';
    static constexpr char16_t kPopDirectionalIsolate = u'\u2069';

    // `text` as one left-to-right piece (LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE), for
    // what reads left to right in every language: times of day, version numbers.
    static QString leftToRight(const QString& text) {
        return QChar(kLeftToRightIsolate) + text + QChar(kPopDirectionalIsolate);
    }
};

}  // namespace app
