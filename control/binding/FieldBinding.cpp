/*
 * Carries a number both ways between a text field and a model value. bind() gates the binding,
 * follows the model and shows once; write() turns the committed text into a number, writes it and
 * ends in show(), so the field falls back to what the model holds. The source is called afresh for
 * each read or write.
 */
#include "control/binding/FieldBinding.h"

#include <algorithm>

#include "control/toolkit/CustomTextView.h"
#include "platform/appkit/TextField.h"

namespace zelmar {

namespace {
// What a readout shows for no level; typed back, it is no number to write.
constexpr double kNoLevel = -999;
}  // namespace

std::optional<double> typedNumber(const std::string& text, const BoundNumber& value) {
    const auto number = numberFromEntry(text);
    // The marker is tested before the clamp: with a range of 0 to 60, a typed -999 would otherwise
    // be written as 0.
    if (!number || *number == kNoLevel) return std::nullopt;
    const auto range = value.range ? value.range() : std::nullopt;
    if (!range) return number;
    // std::clamp needs low <= high, so a reversed range collapses to its first number: (10, 4)
    // gives 10 for any entry. With 0 to 60, 75 becomes 60.
    return std::clamp(*number, range->first, std::max(range->first, range->second));
}

FieldBinding::FieldBinding(const std::shared_ptr<appkit::TextField>& field, Source source, Options options)
    : field_(field), source_(std::move(source)), options_(std::move(options)) {}

std::shared_ptr<FieldBinding> FieldBinding::bind(const std::shared_ptr<appkit::TextField>& field, Source source,
                                                 Options options) {
    std::shared_ptr<FieldBinding> binding(new FieldBinding(field, std::move(source), std::move(options)));
    binding->gate(binding->options_.enabledWhen, binding->source_);
    binding->follows_.add(binding->source_().model, binding->showAgain());
    binding->show();
    return binding;
}

std::shared_ptr<FieldBinding> FieldBinding::bind(const std::shared_ptr<appkit::TextField>& field, BoundNumber value,
                                                 Options options) {
    return bind(field, Source([value = std::move(value)] { return value; }), std::move(options));
}

void FieldBinding::show() {
    auto field = field_.lock();
    if (!field) return;
    if (options_.text && !field->currentEditor()) {
        const auto value = source_();
        const auto number = value.read ? value.read() : std::nullopt;
        if (number) field->setStringValue(options_.text(*number));
        else if (!options_.keepUnread) field->setStringValue(options_.unread);
    }
    // No answer from shownWhen leaves the field's visibility as it is.
    if (const auto shown = options_.shownWhen ? options_.shownWhen() : std::nullopt) field->setHidden(!*shown);
    if (options_.enabledWhen)
        if (auto* readout = dynamic_cast<CustomTextView_Gain*>(field.get())) readout->setGreyed(!admits());
    shown();
}

void FieldBinding::write() {
    auto field = field_.lock();
    if (!field) return;
    const auto value = source_();
    if (const auto number = typedNumber(field->stringValue(), value); admits() && number && value.write)
        value.write(*number);
    // Must come after the text is read and before show(), which leaves the text alone while the
    // field still has an editor.
    if (options_.endEditing) options_.endEditing();
    show();
}

}  // namespace zelmar
