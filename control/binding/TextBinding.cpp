/*
 * Keeps a name field and a model text in step. bind() sets up the gate and the model's reports
 * before it first shows the text, and the owner calls write() to commit what was typed. Both
 * directions end in show(), so the field returns to what the source reads.
 */
#include "control/binding/TextBinding.h"

#include "platform/appkit/TextField.h"

namespace zelmar {

TextBinding::TextBinding(const std::shared_ptr<appkit::TextField>& field, Source source, Options options)
    : field_(field), source_(std::move(source)), options_(std::move(options)) {}

std::shared_ptr<TextBinding> TextBinding::bind(const std::shared_ptr<appkit::TextField>& field, Source source,
                                               Options options) {
    std::shared_ptr<TextBinding> binding(new TextBinding(field, std::move(source), std::move(options)));
    binding->gate(binding->options_.enabledWhen, binding->source_);
    binding->follows_.add(binding->source_().model, binding->showAgain());
    binding->show();
    return binding;
}

std::shared_ptr<TextBinding> TextBinding::bind(const std::shared_ptr<appkit::TextField>& field, BoundText text,
                                               Options options) {
    return bind(field, Source([text = std::move(text)] { return text; }), std::move(options));
}

void TextBinding::show() {
    auto field = field_.lock();
    if (!field) return;
    if (!field->currentEditor()) {
        const auto value = source_();
        const auto text = value.read ? value.read() : std::nullopt;
        if (text) field->setStringValue(*text);
        else if (!options_.keepUnread) field->setStringValue(options_.unread);
    }
    // Stands outside the editing check, so the field can hide or appear even while someone types;
    // no answer leaves it as it is.
    if (const auto visible = options_.shownWhen ? options_.shownWhen() : std::nullopt) field->setHidden(!*visible);
    shown();
}

void TextBinding::write() {
    auto field = field_.lock();
    if (!field) return;
    const auto value = source_();
    if (admits() && value.write) value.write(field->stringValue());
    // Must come before show(), which leaves the text alone while the field still has an editor.
    if (options_.endEditing) options_.endEditing();
    show();
}

}  // namespace zelmar
