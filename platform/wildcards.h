// platform/wildcards.h: a search pattern's wildcards, matched as Windows matches them, for both
// hosts' file searches (the Linux host over its names' bytes, the Windows host over UTF-16).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Whether the name matches the pattern. As Windows reads a pattern: "?" is any one character,
// or none at a dot or at the end of the name (so "name.cf?" and "name.cfg?" both find
// "name.cfg"); "*" before a dot is any run that stops short of the name's last dot; any other
// "*" is any run of characters, dots included; a dot before "?", "*" or the end of the pattern
// also matches the end of a name that has no dot left ("*.*" finds "README"). Other characters
// match themselves, folded by fold (letters whatever their case). Every way through the
// pattern is followed at once, so no pattern takes more than its length per character.
template <typename Char, typename Fold>
bool Wildcard_Match(const Char *pattern, const Char *name, Fold fold) {
    enum Kind : uint8_t { Literal, Any_Run, Run_To_Last_Dot, One_Or_None, Dot_Or_End };
    size_t length = 0;
    while (pattern[length] != 0) ++length;
    std::vector<Kind> kinds(length, Literal);
    for (size_t i = 0; i < length; ++i) {
        Char next = i + 1 < length ? pattern[i + 1] : Char(0);
        if (pattern[i] == '?') {
            kinds[i] = One_Or_None;
        } else if (pattern[i] == '*') {
            kinds[i] = next == '.' ? Run_To_Last_Dot : Any_Run;
        } else if (pattern[i] == '.' && (next == '?' || next == '*' || next == 0)) {
            kinds[i] = Dot_Or_End;
        }
    }
    size_t name_length = 0;
    size_t last_dot = SIZE_MAX;
    for (; name[name_length] != 0; ++name_length)
        if (name[name_length] == '.') last_dot = name_length;

    // The places in the pattern reached so far, with those that match no character followed.
    std::vector<char> reached(length + 1, 0);
    std::vector<char> next(length + 1, 0);
    auto follow_empty = [&](size_t at) {
        bool at_end = at == name_length;
        bool at_dot = !at_end && name[at] == '.';
        for (size_t p = 0; p < length; ++p) {
            if (!reached[p]) continue;
            Kind kind = kinds[p];
            if (kind == Any_Run || kind == Run_To_Last_Dot ||
                (kind == One_Or_None && (at_end || at_dot)) || (kind == Dot_Or_End && at_end))
                reached[p + 1] = 1;
        }
    };
    reached[0] = 1;
    follow_empty(0);
    for (size_t at = 0; at < name_length; ++at) {
        std::fill(next.begin(), next.end(), 0);
        Char character = name[at];
        for (size_t p = 0; p < length; ++p) {
            if (!reached[p]) continue;
            switch (kinds[p]) {
            case Any_Run:
                next[p] = 1;
                break;
            case Run_To_Last_Dot:
                if (last_dot == SIZE_MAX || at < last_dot) next[p] = 1;
                break;
            case One_Or_None:
                if (character != '.') next[p + 1] = 1;
                break;
            case Dot_Or_End:
                if (character == '.') next[p + 1] = 1;
                break;
            case Literal:
                if (fold(character) == fold(pattern[p])) next[p + 1] = 1;
                break;
            }
        }
        reached.swap(next);
        follow_empty(at + 1);
    }
    return reached[length] != 0;
}
