/*
 * Builds a window of knobs, faders, buttons, menus, views and meters that work on the unit it is
 * given. The constructor runs build, which makes the controls, joins many of them to model
 * properties through bindings, and ends with buildClockAndMeters. A user's change goes from the
 * control through its binding to the property, and a followed property's change comes back the
 * same way. Bindings hold values weakly, so Bindings::keep owns them for the gallery's lifetime.
 * Meters take a path of their own: the unit's refresh block calls updateMeters, and the destructor
 * removes that block before metering stops.
 */
#include "tools/toolkit-gallery/ToolkitGallery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/MixerSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioMixerFaderProperty.h"
#include "device-model/CoreAudioRangedFloat64Property.h"
#include "device-model/CoreAudioValueProperty.h"
#include "device-model/InputGainControl.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "control/binding/KnobValues.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/FieldBinding.h"
#include "control/binding/MenuBinding.h"
#include "control/binding/SliderBinding.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/AudioDeviceMetering.h"
#include "device-model/AudioChannelMeterData.h"
#include "device-model/AudioInputChannel.h"
#include "device-model/AudioOutputChannel.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Palette.h"

namespace zelmar {

namespace cat = catalogue;
using appkit::Color;
using appkit::Rect;

namespace {

// The one channel that the knobs, fader, pan and bound switches work on. Element numbers count
// from 1, unlike the indexes into the channel lists used for the meters.
constexpr uint32_t kChannel = 1;
const Color kBackground = appkit::palette::windowBackground();
const Color kText = Color::rgb255(166, 168, 171);

// One decimal and the unit as given: 3 with " dB" becomes "3.0 dB". A text longer than the buffer
// is cut, not overrun.
std::string formatNumber(double v, const char* unit) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%s", v, unit);
    return text;
}

// Binds a knob, fader or pan to a model value through the value's own position mapping, with the
// value's level as the slider's text (shown in its attached readout) after each show. The binding
// holds the value weakly: the gallery keeps it.
template <typename T>
std::shared_ptr<SliderBinding> bindSlider(std::vector<std::shared_ptr<void>>& keep, const std::shared_ptr<CustomSlider>& slider,
                                          const std::shared_ptr<T>& value, BoundPosition position,
                                          std::function<std::string(double)> format) {
    keep.push_back(value);
    auto binding = SliderBinding::bind(slider, std::move(position), {.hideUnread = false});
    binding->follow(value);
    // Slider and value are captured weakly, so the callback stored in the binding keeps neither of
    // them alive. If either has gone, it does nothing.
    auto showText = [slider = std::weak_ptr<CustomSlider>(slider), value = std::weak_ptr<T>(value), format = std::move(format)] {
        auto s = slider.lock();
        auto v = value.lock();
        if (!s || !v) return;
        // An empty level means that the value could not be read, and the text then shows dashes
        // instead of a number that might pass for a real one.
        const auto level = v->value();
        s->setStringValue(level ? format(*level) : "--");
    };
    // Called once by hand so that the text is there at once; afterwards the binding repeats it
    // after each show.
    showText();
    binding->afterShow(showText);
    return binding;
}

// Ends a typing session in a readout: the field turns back into a readout and the window's
// content takes the keys again.
std::function<void()> endEditing(const std::shared_ptr<CustomTextView_Gain>& field) {
    // The field is captured weakly because the function ends up in the field's own binding. A
    // field that is in no window just stops being editable, with no focus to hand back.
    return [weak = std::weak_ptr<CustomTextView_Gain>(field)] {
        auto f = weak.lock();
        if (!f) return;
        f->setEditable(false);
        if (auto* w = f->window()) w->makeFirstResponder(w->contentView().get());
    };
}

// The target of a readout's action: it commits the typed number through the field's binding,
// which it holds (a control holds its target weakly: the gallery keeps the target).
std::shared_ptr<appkit::Object> commitTarget(const std::shared_ptr<FieldBinding>& entry) {
    auto target = std::make_shared<appkit::Object>();
    // This name must match the one each readout passes to setAction. The handler holds the entry
    // strongly, so keeping the target in `keep` also keeps the typed-number binding alive.
    target->setActionHandler("labelAction:", [entry](appkit::Object*) { entry->write(); });
    return target;
}

// The text is centred in its frame, so a caption lines up with its control when both frames share
// a middle. The phantom button at 12 with width 46 and its caption at 4 with width 62 both centre
// on 35.
std::shared_ptr<CustomNSTextView> label(const std::string& text, Rect frame, double size = 10) {
    auto l = std::make_shared<CustomNSTextView>(frame);
    l->setString(text);
    l->setDrawsBackground(false);
    l->setBackgroundColor(std::nullopt);
    l->setTextColor(kText);
    l->setAlignment(appkit::TextAlignment::Center);
    l->setFont(appkit::fonts::helveticaNeue(size));
    return l;
}

// The slider passed in may be a fader as well as a knob; the mix level's readout is made here too.
std::shared_ptr<CustomTextView_Gain> readout(Rect frame, const std::shared_ptr<CustomSlider>& knob) {
    auto r = std::make_shared<CustomTextView_Gain>(frame, knob, true);
    r->setTextColor(Color::white());
    r->setFont(appkit::fonts::helveticaNeue(10));
    return r;
}

// A flipped, dark section with a title.
class Section : public CustomNSView {
public:
    // The title takes the strip from 4 to 20 in the section's own coordinates, so controls must be
    // placed below 20. The highest one here starts at 26.
    Section(Rect frame, const std::string& title) : CustomNSView(frame) {
        addSubview(label(title, {0, 4, frame.width(), 16}, 11));
    }
    // With flipped coordinates y grows downwards, and the frames in build are written for that.
    bool isFlipped() const override { return true; }
    // The whole rounded shape is filled whatever part was asked for, since its corners depend on
    // the full bounds.
    void drawRect(const Rect& r) override {
        appkit::setFillColor(Color::rgb255(49, 49, 53));
        appkit::fillPath(appkit::BezierPath::roundedRect(bounds(), 4, 4));
        (void)r;
    }
};

// A plain flipped container that draws nothing itself. It serves as the window's content and as
// the scrolled document, so row and section positions count from the top in both.
class GalleryContent : public CustomNSView {
public:
    using CustomNSView::CustomNSView;
    bool isFlipped() const override { return true; }
};

}  // namespace

// Pointers to void can hold values of unrelated types, and each one is still destroyed as what it
// was made as. The struct is complete from here on, which the owning unique_ptr needs where the
// gallery is created and destroyed.
struct ToolkitGallery::Bindings {
    std::vector<std::shared_ptr<void>> keep;
};

// Searches the objects owned by the system object and returns the first matching device with its
// first unit. A failed read of the owned objects, or no match, gives an empty result.
std::optional<GalleryUnit> findFirstUnit() {
    auto system = AudioObject::CreateAudioObject(platform::kAudioObjectSystemObject);
    if (!system) return std::nullopt;
    auto [status, owned] = system->getArray<uint32_t>(cat::kOwnedObjects);
    if (status != 0 || !owned) return std::nullopt;
    for (AudioObjectID id : *owned) {
        // The cast gives null for an owned object that is not a device, and the loop passes over
        // it.
        auto device = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(id));
        if (!device || device->getString(cat::kModelUID).second != std::string(cat::kSystemDeviceModelUID)) continue;
        auto [unitStatus, units] = device->getArray<uint32_t>(cat::kUnitList);
        // A matching device without a readable or filled unit list does not end the search; the
        // next object is tried. Past this line front() has an element to return.
        if (unitStatus != 0 || !units || units->empty()) continue;
        return GalleryUnit{device, AudioSubDevice::make(units->front(), device, 0)};
    }
    return std::nullopt;
}

// The unit and the store must be in place before build runs, because it reads the one and fills
// the other.
ToolkitGallery::ToolkitGallery(GalleryUnit unit) : unit_(std::move(unit)), bindings_(std::make_unique<Bindings>()) {
    build();
}

// The refresh block goes first, so that no refresh reaches the meters while the gallery is being
// taken down. Both pointers are tested because a gallery may have been given an empty half.
ToolkitGallery::~ToolkitGallery() {
    if (unit_.unit) unit_.unit->uiMeterRefreshBlock = nullptr;
    if (unit_.device) unit_.device->stopMetering();
}

// Section frames are in the content's coordinates, and the frames of controls are in those of
// their section. A control is therefore moved with its section by changing the section's frame
// alone.
void ToolkitGallery::build() {
    auto& keep = bindings_->keep;
    auto u = unit_.unit;
    // Settings of the input itself, such as trim and phantom power, are addressed in the input
    // scope by channel number. Mixer settings use the global scope with an element made from mix
    // and channel.
    const uint32_t I = cat::kScopeInput, G = cat::kScopeGlobal;

    window = appkit::Window::make(Rect{80, 120, kWidth, kHeight},
                                  appkit::WindowStyle::Titled | appkit::WindowStyle::Closable | appkit::WindowStyle::Miniaturizable);
    window->setTitle("Toolkit Gallery");
    window->setBackgroundColor(kBackground);
    content = std::make_shared<GalleryContent>(Rect{0, 0, kWidth, kHeight});
    window->setContentView(content);

    // Knobs: gain and trim of input 1.
    auto knobs = std::make_shared<Section>(Rect{10, 10, 200, 150}, "Input 1: Gain and Trim");
    content->addSubview(knobs);
    {
        // The model's preamp gain control: the gallery shows what the model does with a request
        // (clamped to the range, truncated to a whole gain), not a behaviour of its own.
        auto channel = AudioInputChannel::make(u, kChannel);
        // The gain control is obtained from this channel, so the channel is kept too, beside the
        // gain that bindSlider keeps.
        keep.push_back(channel);
        auto gain = channel->gain();
        gainKnob = std::make_shared<CustomSlider>(Rect{25, 30, 57, 57}, "input-gain-knob", 57);
        gainKnob->setHoverHelpKey("InputGainControl");
        gainReadout = readout({25, 95, 57, 16}, gainKnob);
        gainKnob->setLabel(gainReadout);
        knobs->addSubview(gainKnob);
        knobs->addSubview(gainReadout);
        knobs->addSubview(label("Gain", {25, 118, 57, 14}));
        // Gain has a position mapping of its own, while trim, fader and pan take theirs from
        // BoundPosition::of.
        auto gainBinding = bindSlider(keep, gainKnob, gain, gainKnobPosition(gain), [](double v) { return formatNumber(v, ""); });
        // A typed gain goes through the same control as the knob, held within its range; the
        // knob's readout shows what the control then holds.
        std::weak_ptr<InputGainControl> weakGain = gain;
        // The limits are asked of the control when they are needed and not copied here. Once the
        // control is gone there is no range to give.
        auto typedGain = BoundNumber::of(gain, [weakGain]() -> std::optional<std::pair<double, double>> {
            auto g = weakGain.lock();
            if (!g) return std::nullopt;
            return std::pair{g->minValue(), g->maxValue()};
        });
        auto entry = FieldBinding::bind(gainReadout, typedGain, {.endEditing = endEditing(gainReadout)});
        entry->afterShow([weak = std::weak_ptr<SliderBinding>(gainBinding)] {
            if (auto b = weak.lock()) b->show();
        });
        auto target = commitTarget(entry);
        gainReadout->setTarget(target);
        keep.push_back(target);
        gainReadout->setAction("labelAction:");
    }
    {
        // If the range cannot be read, -12 to 12 stands in for it. The same range then limits the
        // property and the typed number, so knob and field cannot disagree about the ends.
        auto range = u->getValue<AudioValueRange>(cat::kTrimRange, kChannel, I).value_or(AudioValueRange{-12, 12});
        auto trim = CoreAudioRangedFloat64Property::make(u, cat::kTrim, range, kChannel, I);
        trimKnob = std::make_shared<CustomSlider>(Rect{118, 30, 57, 57}, "calibrationDial", 57);
        // The text with the unit goes to the knob, which gets no attached label here. The field
        // below is filled by its own binding and shows the bare number, as in "3.0".
        auto trimBinding = bindSlider(keep, trimKnob, trim, BoundPosition::of(trim), [](double v) { return formatNumber(v, " dB"); });
        trimField = readout({118, 95, 57, 16}, trimKnob);
        trimField->setHoverHelpKey("OutputTrimControl");
        // A typed trim is held within the trim range; the field shows the trim after each show of
        // the knob.
        auto entry = FieldBinding::bind(trimField, BoundNumber::of(trim, [range] { return std::optional(std::pair{range.mMinimum, range.mMaximum}); }),
                                        {.text = [](double v) { return formatNumber(v, ""); }, .endEditing = endEditing(trimField)});
        // This link runs the other way from the gain's: there a typed number makes the knob show
        // again, here each show of the knob refreshes the field.
        trimBinding->afterShow([weak = std::weak_ptr<FieldBinding>(entry)] {
            if (auto e = weak.lock()) e->show();
        });
        auto target = commitTarget(entry);
        trimField->setTarget(target);
        keep.push_back(target);
        trimField->setAction("labelAction:");
        knobs->addSubview(trimKnob);
        knobs->addSubview(trimField);
        knobs->addSubview(label("Trim", {118, 118, 57, 14}));
    }

    // Fader and pan of input 1 in mix 1.
    auto faders = std::make_shared<Section>(Rect{220, 10, 200, 260}, "Mix 1: Fader and Pan");
    content->addSubview(faders);
    {
        // Mixes are numbered from 0 in the element and from 1 in the titles, so mix 0 is the one
        // called Mix 1.
        auto level = CoreAudioMixerFaderProperty::make(u, cat::kMixerFader, cat::mixerElement(0, kChannel), G);
        // The caps are drawn at their images' own sizes (30 by 49, 12 by 24): never stretched.
        fader = std::make_shared<FaderSlider>(Rect{32, 30, 30, 180}, "input-fader-cap-main", 49);
        fader->faderRect = {0, 0, 30, 49};
        // The track is centred behind the cap: 13 on the left, 4 of track and 13 on the right make
        // up the slider's width of 30. A change of the width needs a new offset.
        fader->backgroundRect = {13, 0, 4, 180};
        fader->backgroundColor = Color::rgb255(0, 206, 195);
        fader->setHoverHelpKey("ChannelFader");
        faderReadout = readout({18, 216, 58, 16}, fader);
        fader->setLabel(faderReadout);
        // The returned binding may be dropped here, since nothing else has to be chained to it.
        // Levels of -60 and below read as "-inf", while -59.9 is still shown as a number.
        bindSlider(keep, fader, level, BoundPosition::of(level), [](double v) {
            return v <= -60 ? std::string("-inf") : formatNumber(v, "");
        });
        faders->addSubview(fader);
        faders->addSubview(faderReadout);
    }
    {
        // The limits are fixed here and not read from the unit as they are for trim. They lie
        // evenly around 0, so the middle of the travel reads "0.0".
        auto panProperty = CoreAudioRangedFloat64Property::make(u, cat::kMixerPan, AudioValueRange{-64, 64},
                                                                cat::mixerElement(0, kChannel), G);
        pan = std::make_shared<PanSlider>(Rect{100, 98, 80, 24}, "pan-cap-aux", 49);
        pan->faderRect = {0, 0, 12, 24};
        // The same centring turned on its side: 10 above, 4 of track and 10 below fill the height
        // of 24.
        pan->backgroundRect = {0, 10, 80, 4};
        pan->backgroundColor = Color::rgb255(255, 130, 46);
        pan->setHoverHelpKey("ChannelPanControl");
        bindSlider(keep, pan, panProperty, BoundPosition::of(panProperty), [](double v) { return formatNumber(v, ""); });
        faders->addSubview(pan);
        faders->addSubview(label("Pan", {100, 124, 80, 14}));
    }

    // Buttons over switches of input 1.
    auto buttons = std::make_shared<Section>(Rect{430, 10, 240, 150}, "Input 1: Switches");
    content->addSubview(buttons);
    // Makes the property, binds the button to it and places button and caption in the section. It
    // captures locals by reference, so it must not be called after build returns. Callers set up
    // the look and toggling of a button before they pass it in.
    auto bindButton = [&](const std::shared_ptr<CustomButton>& b, uint32_t selector, uint32_t element, uint32_t scope,
                          const std::string& caption, Rect captionFrame) {
        // The binding holds its value weakly: the gallery keeps it.
        auto property = CoreAudioBoolProperty::make(u, selector, element, scope);
        keep.push_back(property);
        auto binding = ButtonBinding::bind(b, BoundState::of(property), {.hideUnread = false});
        // Following starts before the first show, so a change between the two steps is not missed.
        binding->follow(property);
        binding->show();
        buttons->addSubview(b);
        buttons->addSubview(label(caption, captionFrame, 9));
    };
    phantomButton = std::make_shared<CustomButton>(Rect{12, 30, 46, 22}, "48V", Color::rgb255(255, 59, 48));
    phantomButton->canToggle = true;
    phantomButton->radius = 2;
    phantomButton->setCustomFont(appkit::fonts::helveticaNeueMedium(10));
    phantomButton->textOffsetY = 4;
    phantomButton->setHoverHelpKey("PhantomPowerButton");
    bindButton(phantomButton, cat::kPhantomPower, kChannel, I, "Phantom", {4, 56, 62, 12});

    muteButton = std::make_shared<TripleCustomButton>(Rect{70, 30, 30, 22}, "M", std::nullopt);
    muteButton->styleMute();
    muteButton->canToggle = true;
    muteButton->setHoverHelpKey("ChannelMuteButton");
    // Mute belongs to a channel within one mix and so takes the mixer element. Solo below is
    // addressed by the channel alone.
    bindButton(muteButton, cat::kMixerMute, cat::mixerElement(0, kChannel), G, "Mute", {62, 56, 46, 12});

    soloButton = std::make_shared<TripleCustomButton>(Rect{112, 30, 30, 22}, "S", std::nullopt);
    soloButton->styleSolo();
    soloButton->canToggle = true;
    soloButton->setHoverHelpKey("Mix1SoloButton");
    bindButton(soloButton, cat::kSolo, kChannel, G, "Solo", {104, 56, 46, 12});

    // The high-pass button as the channel input block makes it: its filter-curve sign.
    highPassButton = std::make_shared<CustomButton>(Rect{158, 30, 24, 22}, "\u29A7", Color::rgb255(62, 62, 66));
    highPassButton->canToggle = true;
    highPassButton->radius = 2;
    // The sign is a single character and not an image, so it needs a font that has it; the other
    // captions use Helvetica Neue.
    highPassButton->setCustomFont(appkit::fonts::stixGeneral(12));
    highPassButton->textOffsetY = -2;
    highPassButton->setHoverHelpKey("HighPassButton");
    bindButton(highPassButton, cat::kHighPassFilter, kChannel, I, "HPF", {150, 56, 48, 12});

    polarityButton = std::make_shared<DecoratedCustomButton>(appkit::Point{198, 27}, false, "Ø", Color::rgb255(166, 168, 171),
                                                             Color::rgb255(255, 130, 46));
    polarityButton->setHoverHelpKey("PolarityInvertButton");
    bindButton(polarityButton, cat::kPhaseInvert, kChannel, I, "Phase", {190, 56, 46, 12});

    stereoLinkButton = std::make_shared<CustomImageButton>(Rect{20, 90, 32, 24}, Color::rgb255(62, 62, 66),
                                                           "input-stereo-toggle-buttons-left-on",
                                                           "input-stereo-toggle-buttons-left-off");
    stereoLinkButton->buttonHoverImage = toolkitImageNamed("input-stereo-toggle-buttons-left-hover");
    stereoLinkButton->radius = 3;
    stereoLinkButton->setHoverHelpKey("MonoStereoChannelButton");
    bindButton(stereoLinkButton, cat::kStereoLink, kChannel, G, "Link", {8, 118, 56, 12});

    // A press-and-hold button: lit while held, like the talkback button.
    holdButton = std::make_shared<CustomImageMouseDownButton>(Rect{80, 86, 36, 32}, Color::rgb255(62, 62, 66),
                                                              "icon-talkback-on", "icon-talkback-off-hover");
    // Without toggling the button does not stay on after release. It is not passed to bindButton
    // either, so holding it changes no property of the unit.
    holdButton->canToggle = false;
    holdButton->radius = 4;
    holdButton->setHoverHelpKey("TalkbackButton");
    buttons->addSubview(holdButton);
    buttons->addSubview(label("Hold", {74, 118, 48, 12}, 9));

    auto speakerSet = std::make_shared<CustomImageButton>(Rect{140, 90, 34, 24}, Color::rgb255(49, 49, 53), "spSetON1", "spSet1");
    speakerSet->fakeToggle = true;
    // The button is lit once for display and the change is not announced. No property stands
    // behind it.
    speakerSet->setState(true, Notify::No);
    speakerSet->setHoverHelpKey("SpeakerSetSelection");
    buttons->addSubview(speakerSet);
    buttons->addSubview(label("Set", {126, 118, 62, 12}, 9));

    // Views: image view, an offline block, the scroller.
    auto views = std::make_shared<Section>(Rect{10, 170, 200, 100}, "Views");
    content->addSubview(views);
    imageView = std::make_shared<CustomImageView>(Rect{12, 30, 40, 40}, Color::clear(), "icon-settings-on");
    imageView->backgroundColor = Color::rgb255(62, 62, 66);
    views->addSubview(imageView);
    offlineBlock = std::make_shared<CustomNSView>(Rect{64, 28, 120, 60});
    auto offlineButton = std::make_shared<CustomButton>(Rect{10, 20, 100, 24}, "Offline Unit", Color::rgb255(0, 206, 195));
    offlineButton->setCustomFont(appkit::fonts::helveticaNeue(11));
    offlineButton->textOffsetY = 5;
    offlineBlock->addSubview(offlineButton);
    // The state is set by hand on the container and does not follow the unit. The button inside is
    // left as it was made, so the block shows what an offline parent does to its subviews.
    offlineBlock->setOffline(true);
    offlineBlock->setNeedsLayout(true);
    views->addSubview(offlineBlock);

    auto scroller = std::make_shared<Section>(Rect{430, 170, 240, 100}, "Scroller");
    content->addSubview(scroller);
    scrollView = std::make_shared<appkit::ScrollView>(Rect{10, 26, 220, 64});
    scrollView->setHasVerticalScroller(true);
    scrollView->setDrawsBackground(false);
    scrollView->setVerticalScroller(std::make_shared<CustomScroller>());
    auto document = std::make_shared<GalleryContent>(Rect{0, 0, 200, 300});
    // Rows are 24 apart: the last, with i = 11, starts at 268 and ends at 284, inside the
    // document's 300. The view is 64 high, so there is something to scroll.
    for (int i = 0; i < 12; ++i) document->addSubview(label("Row " + std::to_string(i + 1), {0, 4.0 + 24 * i, 200, 16}));
    scrollView->setDocumentView(document);
    scroller->addSubview(scrollView);

    // The meters come after everything else, and the layout is requested once the view tree is
    // complete.
    buildClockAndMeters();
    content->setNeedsLayout(true);
}

// Adds the clock menu and the meter blocks, then starts the metering. The blocks are in place
// before the refresh block is set, so the first refresh already finds them.
void ToolkitGallery::buildClockAndMeters() {
    auto& keep = bindings_->keep;
    auto u = unit_.unit;
    auto section = std::make_shared<Section>(Rect{10, 280, 660, 270}, "Clock Source and Meters");
    content->addSubview(section);

    // A unit without a clock source gets no menu, and clockMenu then stays empty.
    if (auto clock = u->clockSource()) {
        clockMenu = std::make_shared<CustomMenuButton>(Rect{20, 34, 120, 22}, "Clock", appkit::palette::windowBackground(), Color::white());
        clockMenu->setHoverHelpKey("ClockSourceMenu");
        section->addSubview(clockMenu);
        section->addSubview(label("Clock Source", {20, 60, 120, 14}, 9));
        keep.push_back(clock);
        // The list of clock sources changes with the unit's state: filled again at each change.
        MenuBinding::bind(clockMenu, BoundChoice::of(clock), {.refill = true, .keepUnread = true});
    }

    // Meters of the unit, fed by its meter block.
    if (!u->meteringControl) u->meteringControl = std::make_shared<AudioDeviceMetering>(u);
    u->initMetering();
    u->meteringControl->enabled = true;
    // Left edge of the next block, to the right of the clock menu, which ends at 140. Each strip
    // moves it on by its width and a gap of 6, so a missing channel leaves no hole.
    double x = 160;
    const auto& inputs = u->inputChannels();
    // Two strips at most, and fewer if the unit has fewer inputs.
    for (size_t i = 0; i < std::min<size_t>(2, inputs.size()); ++i) {
        auto block = MeterBlock::make(inputs[i], false);
        block->layoutType = MeterLayoutType::mixer;
        block->setFrame({x, 30, ui::channelStripWidth, 230});
        block->setMeterHeight(230);
        section->addSubview(block);
        inputMeterBlocks.push_back(block);
        x += ui::channelStripWidth + 6;
    }
    const auto& outputs = u->analogOutputChannels();
    // Without analog outputs the block stays empty, which updateMeters tests for.
    if (!outputs.empty()) {
        outputMeterBlock = OutputMeterBlock::make(outputs.front());
        outputMeterBlock->layoutType = MeterLayoutType::output;
        outputMeterBlock->setFrame({x, 30, ui::channelStripWidth, 230});
        outputMeterBlock->setMeterHeight(230);
        section->addSubview(outputMeterBlock);
        x += ui::channelStripWidth + 6;
    }
    monitorMeterBlock = std::make_shared<MonitorMeterBlock>(0, u);
    monitorMeterBlock->layoutType = MeterLayoutType::input;
    monitorMeterBlock->setFrame({x + 10, 30, ui::monitorSidebarWidth, 230});
    section->addSubview(monitorMeterBlock);

    // The unit may outlive the gallery (it belongs to the device): the callback holds the gallery
    // weakly and does nothing once it is gone.
    u->uiMeterRefreshBlock = [gallery = std::weak_ptr<ToolkitGallery* const>(self_)] {
        if (auto g = gallery.lock()) (*g)->updateMeters();
    };
    auto device = unit_.device;
    // The unit is added only if it is missing, so a second gallery on the same unit does not list
    // it twice. This comes before the timer starts, so the list is complete by then.
    if (std::find(device->subDevices.begin(), device->subDevices.end(), u) == device->subDevices.end())
        device->subDevices.push_back(u);
    device->startMeterTimer([] { return true; });
    meterConsumer_ = MeterClock::shared().addConsumer();
}

// Copies the current levels into the blocks at each refresh. The channel lists are fetched anew
// each time and may be shorter than when the blocks were made, so both lengths are tested.
void ToolkitGallery::updateMeters() {
    auto u = unit_.unit;
    const auto& inputs = u->inputChannels();
    for (size_t i = 0; i < inputMeterBlocks.size() && i < inputs.size(); ++i) {
        auto& block = inputMeterBlocks[i];
        // A stereo block also takes the next input as its right side. The last input has no
        // neighbour: with two inputs, i = 1 gives 2 < 2, which is false, and the meter gets null.
        const AudioChannelMeterData* right =
            block->type == MeterType::stereo && i + 1 < inputs.size() ? &inputs[i + 1]->metering() : nullptr;
        block->meter->update(inputs[i]->metering(), right);
    }
    const auto& outputs = u->analogOutputChannels();
    if (outputMeterBlock && !outputs.empty()) outputMeterBlock->meter->update(outputs.front()->metering());
    auto& meters = monitorMeterBlock->meters;
    const size_t n = meters.size();
    // Passes on a pair of levels only if the meter exists and the list holds both sides. Otherwise
    // the meter keeps what it last showed.
    auto feed = [&](size_t index, const std::optional<MeterList>& list) {
        if (index < n && list && list->size() >= 2) meters[index]->update((*list)[0], &(*list)[1]);
    };
    if (n >= 1) feed(0, u->_hp1MonitorMetering);
    if (n >= 2) feed(1, u->_hp2MonitorMetering);
    // Headphones fill the meters from the front and the speaker outputs from the back: with four
    // meters the order is HP1, HP2, alternate, main. With three, index 1 is fed twice and the
    // alternate output has the last word. The size tests keep the unsigned n - 2 from wrapping
    // round.
    if (n >= 2) feed(n - 2, u->_altOutMetering);
    if (n >= 1) feed(n - 1, u->_mainOutMetering);
}

}  // namespace zelmar
