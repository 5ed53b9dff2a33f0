/*
 * Sorts the words of a command line into options and operands by a table of rules, and turns
 * numeric values into integers. A single pass files option values under the long name, whichever
 * form was typed, and keeps operands apart; options with a value and operands also go into one
 * common sequence. A flag is stored as an empty value and stays out of that sequence. Words that
 * break the rules, and numbers out of form or too long, raise usage_error.
 */
#include "arguments.h"

#include <cstdint>

namespace velk {

namespace {

const option_rule* find_long(std::span<const option_rule> rules, const std::string& name) {
    for (const option_rule& r : rules)
        if (name == r.name) return &r;
    return nullptr;
}

const option_rule* find_short(std::span<const option_rule> rules, char letter) {
    // Rules without a short name hold 0, which must not match any letter.
    for (const option_rule& r : rules)
        if (r.letter != 0 && r.letter == letter) return &r;
    return nullptr;
}

}  // namespace

arguments::arguments(const std::vector<std::string>& words, std::span<const option_rule> rules) {
    bool only_operands = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A lone "-" and an empty word are shorter than 2 and so count as operands.
        if (only_operands || w.size() < 2 || w[0] != '-') {
            operands_.push_back(w);
            in_order_.push_back({{}, w});
            continue;
        }
        if (w == "--") {
            only_operands = true;
            continue;
        }
        if (w[1] == '-') {
            std::string name = w.substr(2);
            std::optional<std::string> given;
            // "--name=" gives an empty value, which still counts as given, so the next word is not
            // taken.
            if (auto eq = name.find('='); eq != std::string::npos) {
                given = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            const option_rule* rule = find_long(rules, name);
            if (!rule) throw usage_error{"unknown option --" + name};
            if (!rule->takes_value) {
                if (given) throw usage_error{"option --" + name + " takes no value"};
                values_[name].push_back({});
                continue;
            }
            if (!given) {
                if (i + 1 >= words.size()) throw usage_error{"option --" + name + " needs a value"};
                // The next word is taken whatever it looks like, even "--" or another option, and
                // ++i keeps the loop from reading it again.
                given = words[++i];
            }
            values_[name].push_back(*given);
            in_order_.push_back({name, *given});
            continue;
        }
        // In "-qj4", with q a flag and j taking a value, q is recorded, then j gets "4" and the
        // break ends the word. In "-qj 4" nothing follows j, so the next word is its value.
        for (std::size_t k = 1; k < w.size(); ++k) {
            const option_rule* rule = find_short(rules, w[k]);
            if (!rule) throw usage_error{std::string("unknown option -") + w[k]};
            if (!rule->takes_value) {
                values_[rule->name].push_back({});
                continue;
            }
            std::string given = w.substr(k + 1);
            if (given.empty()) {
                if (i + 1 >= words.size()) throw usage_error{std::string("option -") + w[k] + " needs a value"};
                given = words[++i];
            }
            values_[rule->name].push_back(given);
            in_order_.push_back({rule->name, given});
            break;
        }
    }
}

std::vector<std::string> arguments::values(const std::string& name) const {
    auto found = values_.find(name);
    return found == values_.end() ? std::vector<std::string>() : found->second;
}

std::optional<std::string> arguments::value(const std::string& name) const {
    auto found = values_.find(name);
    // A flag that was given yields an empty string, so nullopt means that the option is absent.
    if (found == values_.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

std::uint64_t parse_number(const std::string& text, const std::string& option) {
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so stoull cannot
    // overflow; the digit test also keeps out signs and spaces, which stoull would accept.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        throw usage_error{"--" + option + " needs a number, not \"" + text + "\""};
    return std::stoull(text);
}

std::uint64_t parse_size(const std::string& text, const std::string& option) {
    std::string digits = text;
    std::uint64_t unit = 1;
    if (!digits.empty()) {
        switch (digits.back()) {
        case 'k': case 'K': unit = 1ull << 10; break;
        case 'm': case 'M': unit = 1ull << 20; break;
        case 'g': case 'G': unit = 1ull << 30; break;
        default: break;
        }
        if (unit != 1) digits.pop_back();
    }
    // "64K" leaves "64" and a unit of 1024, giving 65536; a lone "K" leaves no digits and is
    // refused. Nine digits times 2^30 stay below 2^60, so the product cannot overflow.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        throw usage_error{"--" + option + " needs a size such as 64K, 16M or 1G, not \"" + text + "\""};
    return std::stoull(digits) * unit;
}

}  // namespace velk
