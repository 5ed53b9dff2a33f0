// The command line of one subcommand: options in the usual forms (--name,
// --name=value, --name value, -x, -xvalue, -x value, -qv), operands, and
// "--" before operands that begin with a dash.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk {

// A command line that cannot be obeyed; the tool prints it with a hint to
// --help and exits with the usage code.
struct usage_error {
    std::string message;
};

// One option a command accepts: its names and whether a value follows.
struct option_rule {
    const char* name;   // long name, without the dashes
    char letter;        // short name, or 0
    bool takes_value;
};

class arguments {
public:
    arguments(const std::vector<std::string>& words, std::span<const option_rule> rules);

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The last value given for the option.
    std::optional<std::string> value(const std::string& name) const;
    // Every value given for the option, in order.
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& operands() const { return operands_; }
    // Every value and operand in command-line order (operands with an
    // empty name), for options whose place among the operands matters.
    struct word {
        std::string name;
        std::string value;
    };
    const std::vector<word>& in_order() const { return in_order_; }

private:
    std::vector<word> in_order_;
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> operands_;
};

// "64K", "16M", "1G" or plain bytes; raises usage_error naming the option.
std::uint64_t parse_size(const std::string& text, const std::string& option);
std::uint64_t parse_number(const std::string& text, const std::string& option);

}  // namespace velk
