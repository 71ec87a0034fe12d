#pragma once

#include <optional>
#include <string>

#include "platform/appkit/Object.h"

namespace appkit {

enum class NumberStyle { None = 0, Decimal = 1 };

// Turns numbers into text and back, always with "." as the decimal separator and without
// grouping, whatever the user's locale. Display rounds half away from zero to at most
// maximumFractionDigits ("3.25" with one digit shows "3.3"). Reading accepts only a plain
// decimal number: optional sign, digits, an optional fraction; no blanks, exponents, "nan",
// "inf" or hexadecimal.
class NumberFormatter : public Object {
public:
    NumberStyle numberStyle = NumberStyle::Decimal;
    int maximumFractionDigits = 3;
    int minimumFractionDigits = 0;
    std::optional<double> minimum;
    std::optional<double> maximum;

    virtual std::string stringFromNumber(double value) const;
    virtual std::optional<double> numberFromString(const std::string& text) const;
    // Whether a text being typed may stand in the field; a refused text leaves the field as it was.
    virtual bool isPartialStringValid(const std::string& partial) const { (void)partial; return true; }
};

}  // namespace appkit
