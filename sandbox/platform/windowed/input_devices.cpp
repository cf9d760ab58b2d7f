/*
 * Turns SDL keyboard and joystick events into a queue of action changes for each device. Create
 * comes first: it stores the format, sets the default map and puts the keyboard at the front of
 * the device list, where the event code expects it, with the joysticks behind. HandleEvent then
 * finds the device, looks up the actions bound to the control and pushes the change, which
 * GetDeviceData hands out while the device is acquired. The map is read at each event, so a new
 * mapping works from the next event on. NewControl stands apart from the queues: it reads the
 * joysticks directly and compares them with its own record.
 */
#include "platform/windowed/input_devices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

// PC key codes (set 1 scan codes, extended keys with the high bit) to SDL scancodes.
const std::pair<uint32_t, SDL_Scancode> kKeyCodes[] = {
    {0x01, SDL_SCANCODE_ESCAPE},     {0x02, SDL_SCANCODE_1},          {0x03, SDL_SCANCODE_2},
    {0x04, SDL_SCANCODE_3},          {0x05, SDL_SCANCODE_4},          {0x06, SDL_SCANCODE_5},
    {0x07, SDL_SCANCODE_6},          {0x08, SDL_SCANCODE_7},          {0x09, SDL_SCANCODE_8},
    {0x0A, SDL_SCANCODE_9},          {0x0B, SDL_SCANCODE_0},          {0x0C, SDL_SCANCODE_MINUS},
    {0x0D, SDL_SCANCODE_EQUALS},     {0x0E, SDL_SCANCODE_BACKSPACE},  {0x0F, SDL_SCANCODE_TAB},
    {0x10, SDL_SCANCODE_Q},          {0x11, SDL_SCANCODE_W},          {0x12, SDL_SCANCODE_E},
    {0x13, SDL_SCANCODE_R},          {0x14, SDL_SCANCODE_T},          {0x15, SDL_SCANCODE_Y},
    {0x16, SDL_SCANCODE_U},          {0x17, SDL_SCANCODE_I},          {0x18, SDL_SCANCODE_O},
    {0x19, SDL_SCANCODE_P},          {0x1A, SDL_SCANCODE_LEFTBRACKET}, {0x1B, SDL_SCANCODE_RIGHTBRACKET},
    {0x1C, SDL_SCANCODE_RETURN},     {0x1D, SDL_SCANCODE_LCTRL},      {0x1E, SDL_SCANCODE_A},
    {0x1F, SDL_SCANCODE_S},          {0x20, SDL_SCANCODE_D},          {0x21, SDL_SCANCODE_F},
    {0x22, SDL_SCANCODE_G},          {0x23, SDL_SCANCODE_H},          {0x24, SDL_SCANCODE_J},
    {0x25, SDL_SCANCODE_K},          {0x26, SDL_SCANCODE_L},          {0x27, SDL_SCANCODE_SEMICOLON},
    {0x28, SDL_SCANCODE_APOSTROPHE}, {0x29, SDL_SCANCODE_GRAVE},      {0x2A, SDL_SCANCODE_LSHIFT},
    {0x2B, SDL_SCANCODE_BACKSLASH},  {0x2C, SDL_SCANCODE_Z},          {0x2D, SDL_SCANCODE_X},
    {0x2E, SDL_SCANCODE_C},          {0x2F, SDL_SCANCODE_V},          {0x30, SDL_SCANCODE_B},
    {0x31, SDL_SCANCODE_N},          {0x32, SDL_SCANCODE_M},          {0x33, SDL_SCANCODE_COMMA},
    {0x34, SDL_SCANCODE_PERIOD},     {0x35, SDL_SCANCODE_SLASH},      {0x36, SDL_SCANCODE_RSHIFT},
    {0x37, SDL_SCANCODE_KP_MULTIPLY}, {0x38, SDL_SCANCODE_LALT},      {0x39, SDL_SCANCODE_SPACE},
    {0x3A, SDL_SCANCODE_CAPSLOCK},   {0x3B, SDL_SCANCODE_F1},         {0x3C, SDL_SCANCODE_F2},
    {0x3D, SDL_SCANCODE_F3},         {0x3E, SDL_SCANCODE_F4},         {0x3F, SDL_SCANCODE_F5},
    {0x40, SDL_SCANCODE_F6},         {0x41, SDL_SCANCODE_F7},         {0x42, SDL_SCANCODE_F8},
    {0x43, SDL_SCANCODE_F9},         {0x44, SDL_SCANCODE_F10},        {0x45, SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46, SDL_SCANCODE_SCROLLLOCK}, {0x47, SDL_SCANCODE_KP_7},       {0x48, SDL_SCANCODE_KP_8},
    {0x49, SDL_SCANCODE_KP_9},       {0x4A, SDL_SCANCODE_KP_MINUS},   {0x4B, SDL_SCANCODE_KP_4},
    {0x4C, SDL_SCANCODE_KP_5},       {0x4D, SDL_SCANCODE_KP_6},       {0x4E, SDL_SCANCODE_KP_PLUS},
    {0x4F, SDL_SCANCODE_KP_1},       {0x50, SDL_SCANCODE_KP_2},       {0x51, SDL_SCANCODE_KP_3},
    {0x52, SDL_SCANCODE_KP_0},       {0x53, SDL_SCANCODE_KP_PERIOD},  {0x57, SDL_SCANCODE_F11},
    {0x58, SDL_SCANCODE_F12},        {0x9C, SDL_SCANCODE_KP_ENTER},   {0x9D, SDL_SCANCODE_RCTRL},
    {0xB5, SDL_SCANCODE_KP_DIVIDE},  {0xB8, SDL_SCANCODE_RALT},       {0xC7, SDL_SCANCODE_HOME},
    {0xC8, SDL_SCANCODE_UP},         {0xC9, SDL_SCANCODE_PAGEUP},     {0xCB, SDL_SCANCODE_LEFT},
    {0xCD, SDL_SCANCODE_RIGHT},      {0xCF, SDL_SCANCODE_END},        {0xD0, SDL_SCANCODE_DOWN},
    {0xD1, SDL_SCANCODE_PAGEDOWN},   {0xD2, SDL_SCANCODE_INSERT},     {0xD3, SDL_SCANCODE_DELETE},
};


// Half of SDL's axis range of 32767; a reading must exceed it in either direction before
// NewControl counts the axis as moved.
constexpr int kHalfTravel = 16384;
// Exclusive limits for numbers in a map text: B127 and A15 are accepted, B128 and A16 make the
// whole text fail.
constexpr int kMaxButtons = 128, kMaxAxes = 16;

// The number of an entry of a map text, or -1.
int MapNumber(const std::string& text)
{
    // Digits only, so signs and blanks are refused, and at most six of them, which keeps std::stoi
    // from overflowing or throwing.
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(text);
}

// Sets the value of an action in a list of (action, value) pairs; a negative value removes it.
void SetPair(std::vector<std::pair<uint32_t, int>>& list, uint32_t appValue, int value)
{
    // Removing first keeps one value per action. Different actions may still share a value, and an
    // event then reaches each of them.
    std::erase_if(list, [appValue](const auto& p) { return p.first == appValue; });
    if (value >= 0) list.emplace_back(appValue, value);
}

// Returns the first match, or -1 when the action has no entry, which callers read as not mapped.
int PairFor(const std::vector<std::pair<uint32_t, int>>& list, uint32_t appValue)
{
    for (const auto& [value, n] : list)
        if (value == appValue) return n;
    return -1;
}

} // namespace

// Compares everything but the low byte, which holds the key code: 0x8100041E is a key semantic
// with code 0x1E, the A key.
bool IsKeySemantic(uint32_t s) { return (s & 0xFFFFFF00u) == kKeyboardSemantic; }
// Bits 8..11 give the kind of control (2 an axis, 6 a hat); the bits above them the genre and
// the axis's priority, which do not matter here.
bool IsAxisSemantic(uint32_t s)
{
    // The low byte is the axis number counted from 1; values outside 1 to 6 are not axes, so
    // ResetMap can subtract 1 and get 0 to 5.
    return !IsKeySemantic(s) && ((s >> 8) & 0x0Fu) == 0x02u && (s & 0xFFu) >= 1 && (s & 0xFFu) <= 6;
}
bool IsHatSemantic(uint32_t s) { return !IsKeySemantic(s) && ((s >> 8) & 0x0Fu) == 0x06u; }

bool InputDevice::Acquire()
{
    // Fails while canAcquire_ is false, and then also gives up an earlier acquisition.
    // SetKeyboardAllowed is what changes that flag.
    acquired_ = canAcquire_;
    return acquired_;
}

bool InputDevice::GetDeviceData(std::vector<DeviceEvent>& out, size_t max)
{
    out.clear();
    // An unacquired device returns nothing but keeps its buffer, so those events can still be read
    // after a later Acquire.
    if (!acquired_) return false;
    // What does not fit stays queued in order: with 12 events and a max of 5, successive calls
    // give 5, 5 and 2. An empty buffer still returns true.
    while (!buffer_.empty() && out.size() < max) {
        out.push_back(buffer_.front());
        buffer_.pop_front();
    }
    return true;
}

void InputDevice::Push(uint32_t appValue, uint32_t data)
{
    // A full buffer gives up its oldest event, so the latest state of a control survives when the
    // application reads too slowly. Capacity is at least 1, so pop_front never meets an empty
    // queue here.
    if (buffer_.size() >= capacity_) buffer_.pop_front();
    buffer_.push_back({appValue, data});
}

InputDeviceManager::InputDeviceManager() = default;

InputDeviceManager::~InputDeviceManager()
{
    // The joysticks are closed before the subsystem that owns them shuts down; the keyboard has no
    // handle to close.
    for (auto& d : devices_)
        if (d->joystick_ != nullptr) SDL_JoystickClose(d->joystick_);
    devices_.clear();
    if (joystickSystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

SDL_Scancode InputDeviceManager::ScancodeOfKeyCode(uint32_t keyCode)
{
    // A linear search is enough for so small a table, which is used when the key map is reset and
    // not for each event.
    for (const auto& [code, sc] : kKeyCodes)
        if (code == keyCode) return sc;
    return SDL_SCANCODE_UNKNOWN;
}

int32_t InputDeviceManager::ScaleAxis(int value, int deadZone, int32_t min, int32_t max)
{
    // Within the dead zone the axis reads its centre; past it the rest of the travel spans the
    // whole range, so that full deflection still reaches the ends.
    const double v = std::clamp(value / 32767.0, -1.0, 1.0);
    // Dead zone units are ten-thousandths of the travel, so 500 becomes 0.05.
    const double dz = deadZone / 10000.0;
    double t = 0;
    // With a dead zone of 500 and a range of -1000 to 1000, a reading of 16384 gives (0.5 - 0.05)
    // / 0.95, about 0.474, and so 474. A dead zone of 10000 fails the second test, which prevents
    // a division by zero and leaves the axis centred.
    if (std::fabs(v) > dz && dz < 1.0) t = (std::fabs(v) - dz) / (1.0 - dz) * (v < 0 ? -1 : 1);
    // Computed in double because max - min could overflow int32_t for a wide range.
    const double centre = (static_cast<double>(min) + max) / 2.0, half = (static_cast<double>(max) - min) / 2.0;
    return static_cast<int32_t>(std::lround(centre + t * half));
}

uint32_t InputDeviceManager::HatDirection(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    // Covers the centred hat and any combination of bits that is not one of the eight directions.
    default: return 0xFFFFFFFFu;
    }
}

InputDevice& InputDeviceManager::NewDevice()
{
    // Devices are held by pointer, so references to them stay good when the vector grows.
    devices_.push_back(std::make_unique<InputDevice>());
    InputDevice& d = *devices_.back();
    // At least 1 even if the format asks for 0, since Push relies on a nonzero capacity.
    d.capacity_ = std::max<uint32_t>(1, format_.bufferSize);
    return d;
}

bool InputDeviceManager::Create(const ActionFormat& format, AddDevice added)
{
    format_ = format;
    added_ = std::move(added);
    // Needs format_ in place already, as the defaults are derived from its actions.
    ResetMap();
    hats_.clear();
    // Hat actions are collected once here; they are not part of the changeable map, so ResetMap
    // and SetMapText leave them alone.
    for (const InputAction& a : format_.actions)
        if (IsHatSemantic(a.semantic)) hats_.push_back(a.appValue);
    // The keyboard must be the first device: SetKeyboardAllowed and HandleEvent take
    // devices_.front() to be it.
    InputDevice& keyboard = NewDevice();
    keyboard.name_ = "Keyboard";
    keyboard.keyboard_ = true;
    if (added_) added_(keyboard);
    // If joysticks cannot be started, the keyboard still works and Create still succeeds. The flag
    // makes the destructor shut down only what was started.
    joystickSystem_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (joystickSystem_)
        for (int i = 0; i < SDL_NumJoysticks(); ++i) AddJoystick(i);
    return true;
}

void InputDeviceManager::AddJoystick(int index)
{
    // The index is only a position in SDL's current list; the instance ID read below identifies
    // the joystick for as long as it is attached.
    SDL_Joystick* js = SDL_JoystickOpen(index);
    if (js == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(js);
    for (const auto& d : devices_)
        if (d->joystick_ != nullptr && d->id_ == id) {
            // SDL counts opens of the same joystick, so this close only undoes the one above. It
            // happens when SDL also announces a joystick that Create has already found.
            SDL_JoystickClose(js); // already known
            return;
        }
    InputDevice& d = NewDevice();
    const char* name = SDL_JoystickName(js);
    d.name_ = name != nullptr ? name : "Joystick";
    d.joystick_ = js;
    d.id_ = id;
    d.lastAxis_.assign(static_cast<size_t>(std::max(0, SDL_JoystickNumAxes(js))), 0);
    // Hats start as centred, so a first event that reports the centre is not passed on as a
    // change.
    d.lastHat_.assign(static_cast<size_t>(std::max(0, SDL_JoystickNumHats(js))), 0xFFFFFFFFu);
    d.seenButtons_.assign(static_cast<size_t>(std::max(0, SDL_JoystickNumButtons(js))), 0);
    // Buttons already held as the joystick arrives are recorded as seen, so NewControl reports
    // them only after a release and a new press.
    for (size_t b = 0; b < d.seenButtons_.size(); ++b) d.seenButtons_[b] = SDL_JoystickGetButton(js, static_cast<int>(b));
    d.seenAxisPast_.assign(d.lastAxis_.size(), false);
    for (size_t a = 0; a < d.seenAxisPast_.size(); ++a)
        d.seenAxisPast_[a] = std::abs(SDL_JoystickGetAxis(js, static_cast<int>(a))) > kHalfTravel;
    // Called last, so the callback receives a device with its name, handle and state arrays filled
    // in.
    if (added_) added_(d);
}

std::vector<InputDevice*> InputDeviceManager::Devices()
{
    // The pointers are borrowed from the manager; one to a joystick ends when that joystick is
    // unplugged.
    std::vector<InputDevice*> out;
    for (auto& d : devices_) out.push_back(d.get());
    return out;
}

void InputDeviceManager::ResetKeys()
{
    keys_.clear();
    // Every key action gets an entry, with SDL_SCANCODE_UNKNOWN where the code has no counterpart
    // in the table.
    for (const InputAction& a : format_.actions)
        if (IsKeySemantic(a.semantic)) keys_.emplace_back(a.appValue, ScancodeOfKeyCode(a.semantic & 0xFFu));
}

void InputDeviceManager::ResetMap()
{
    ResetKeys();
    buttons_.clear();
    axes_.clear();
    // Semantics count axes from 1 and SDL from 0, so low byte 2 (Y) becomes axis 1.
    for (const InputAction& a : format_.actions)
        if (IsAxisSemantic(a.semantic)) axes_.emplace_back(a.appValue, static_cast<int>(a.semantic & 0xFFu) - 1);
}

int InputDeviceManager::ButtonFor(uint32_t appValue) const { return PairFor(buttons_, appValue); }
void InputDeviceManager::SetButton(uint32_t appValue, int button) { SetPair(buttons_, appValue, button); }
int InputDeviceManager::AxisFor(uint32_t appValue) const { return PairFor(axes_, appValue); }
void InputDeviceManager::SetAxis(uint32_t appValue, int axis) { SetPair(axes_, appValue, axis); }

std::string InputDeviceManager::MapText() const
{
    std::string out;
    const auto add = [&out](uint32_t value, char kind, int n) {
        if (!out.empty()) out += ' ';
        out += std::to_string(value) + ':' + kind + std::to_string(n);
    };
    // Follows the order of the format's actions and leaves out unmapped controls. Action 3 on the
    // A key (scancode 4) and button 0, with action 7 on axis 1, gives "3:K4 3:B0 7:A1".
    for (const InputAction& a : format_.actions) {
        if (IsKeySemantic(a.semantic)) {
            if (const SDL_Scancode key = KeyFor(a.appValue); key != SDL_SCANCODE_UNKNOWN) add(a.appValue, 'K', key);
            if (const int b = ButtonFor(a.appValue); b >= 0) add(a.appValue, 'B', b);
        } else if (IsAxisSemantic(a.semantic)) {
            if (const int axis = AxisFor(a.appValue); axis >= 0) add(a.appValue, 'A', axis);
        }
    }
    return out;
}

bool InputDeviceManager::SetMapText(const std::string& text)
{
    // Everything is collected in local lists and moved into the map only after the whole text has
    // passed, so a bad entry near the end cannot leave a half-changed map.
    std::vector<std::pair<uint32_t, SDL_Scancode>> keys;
    std::vector<std::pair<uint32_t, int>> buttons, axes;
    size_t at = 0, entries = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string entry = text.substr(at, end - at);
        at = end;
        const size_t colon = entry.find(':');
        // At least the kind letter must follow the colon. "5:" stops here, while "5:K" passes and
        // fails below because its number is empty.
        if (colon == std::string::npos || colon + 2 > entry.size()) return false;
        const int action = MapNumber(entry.substr(0, colon));
        const char kind = entry[colon + 1];
        const int n = MapNumber(entry.substr(colon + 2));
        const auto it = std::find_if(format_.actions.begin(), format_.actions.end(),
                                     [action](const InputAction& a) { return static_cast<int>(a.appValue) == action; });
        // An unreadable action number is -1, which could equal an appValue of 0xFFFFFFFF after the
        // cast, so the sign is tested as well as the search result.
        if (action < 0 || n < 0 || it == format_.actions.end()) return false;
        const bool key = IsKeySemantic(it->semantic), axis = IsAxisSemantic(it->semantic);
        // The kind must suit the action: keys and buttons serve key actions, axes serve axis
        // actions, and an entry for a hat action is refused.
        if (kind == 'K' && key && n > SDL_SCANCODE_UNKNOWN && n < SDL_NUM_SCANCODES) {
            keys.emplace_back(it->appValue, static_cast<SDL_Scancode>(n));
        } else if (kind == 'B' && key && n < kMaxButtons) {
            SetPair(buttons, it->appValue, n);
        } else if (kind == 'A' && axis && n < kMaxAxes) {
            SetPair(axes, it->appValue, n);
        } else {
            return false;
        }
        ++entries;
    }
    // A text that is empty or only blanks fails and keeps the current map.
    if (entries == 0) return false;
    keys_.clear();
    for (const InputAction& a : format_.actions) // every key action, mapped or not
        if (IsKeySemantic(a.semantic)) keys_.emplace_back(a.appValue, SDL_SCANCODE_UNKNOWN);
    // Actions without a key entry in the text stay unmapped and do not fall back to their
    // defaults. If an action has several key entries, the last one wins.
    for (const auto& [value, k] : keys) SetKey(value, k);
    buttons_ = std::move(buttons);
    axes_ = std::move(axes);
    return true;
}

std::optional<InputDeviceManager::Control> InputDeviceManager::NewControl()
{
    // Only the first new control is returned, but the scan goes on to update every joystick's
    // record; another control worked since the last call is thereby marked as seen and not
    // reported later.
    std::optional<Control> found;
    for (auto& d : devices_) {
        if (d->joystick_ == nullptr) continue;
        for (size_t b = 0; b < d->seenButtons_.size(); ++b) {
            const uint8_t now = SDL_JoystickGetButton(d->joystick_, static_cast<int>(b));
            if (now && !d->seenButtons_[b] && !found) found = Control{false, static_cast<int>(b)};
            d->seenButtons_[b] = now;
        }
        for (size_t a = 0; a < d->seenAxisPast_.size(); ++a) {
            // Axes compare only past or not past half travel, so one held over counts once and
            // must come back before it can be reported again.
            const bool past = std::abs(SDL_JoystickGetAxis(d->joystick_, static_cast<int>(a))) > kHalfTravel;
            if (past && !d->seenAxisPast_[a] && !found) found = Control{true, static_cast<int>(a)};
            d->seenAxisPast_[a] = past;
        }
    }
    return found;
}

SDL_Scancode InputDeviceManager::KeyFor(uint32_t appValue) const
{
    for (const auto& [value, key] : keys_)
        if (value == appValue) return key;
    return SDL_SCANCODE_UNKNOWN;
}

void InputDeviceManager::SetKey(uint32_t appValue, SDL_Scancode key)
{
    for (auto& [value, k] : keys_) {
        if (value == appValue) {
            k = key;
            return;
        }
    }
    // An action without an entry gains one; otherwise the loop above has replaced its key in
    // place.
    keys_.emplace_back(appValue, key);
}

void InputDeviceManager::SetKeyboardAllowed(bool allowed)
{
    // May be called before Create has made the keyboard device.
    if (devices_.empty()) return;
    InputDevice& kb = *devices_.front();
    kb.canAcquire_ = allowed;
    // Allowing the keyboard again does not acquire it; the application has to call Acquire.
    if (!allowed) kb.acquired_ = false; // keys go to the dialog that has the keyboard
}

void InputDeviceManager::HandleEvent(const SDL_Event& event, bool keyboardAllowed)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        InputDevice& kb = *devices_.front();
        SetKeyboardAllowed(keyboardAllowed);
        // Kept even before the next poll acquires the device again, so that the first key
        // after a dialog had the keyboard is not lost.
        if (!keyboardAllowed || event.key.repeat != 0) return;
        // No break after a match, because one key may serve several actions and each gets its own
        // event.
        for (const auto& [value, key] : keys_)
            if (key == event.key.keysym.scancode && key != SDL_SCANCODE_UNKNOWN) kb.Push(value, event.type == SDL_KEYDOWN ? 0x80u : 0u);
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        for (auto& d : devices_) {
            // Events carry the instance ID, so only the joystick that was worked receives the
            // change, although the button map is shared by all of them.
            if (d->joystick_ == nullptr || d->id_ != event.jbutton.which) continue;
            for (const auto& [value, button] : buttons_)
                if (button == event.jbutton.button) d->Push(value, event.type == SDL_JOYBUTTONDOWN ? 0x80u : 0u);
            break;
        }
        break;
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION: {
        for (auto& d : devices_) {
            if (d->joystick_ == nullptr || d->id_ != (event.type == SDL_JOYAXISMOTION ? event.jaxis.which : event.jhat.which))
                continue;
            if (event.type == SDL_JOYAXISMOTION) {
                const size_t axis = event.jaxis.axis;
                if (axis >= d->lastAxis_.size()) break;
                const int32_t v = ScaleAxis(event.jaxis.value, d->deadZone_, format_.axisMin, format_.axisMax);
                // Compared after scaling, so jitter inside the dead zone, which always scales to
                // the centre, does not fill the buffer.
                if (v == d->lastAxis_[axis]) break;
                d->lastAxis_[axis] = v;
                for (const auto& [value, number] : axes_)
                    if (static_cast<size_t>(number) == axis) d->Push(value, static_cast<uint32_t>(v));
            } else {
                const size_t hat = event.jhat.hat;
                if (hat >= d->lastHat_.size()) break;
                const uint32_t dir = HatDirection(event.jhat.value);
                if (dir == d->lastHat_[hat]) break;
                d->lastHat_[hat] = dir;
                // Every hat's direction is remembered, but only the first one drives the hat
                // actions.
                if (hat == 0)
                    for (uint32_t value : hats_) d->Push(value, dir);
            }
            break;
        }
        break;
    }
    // For an added joystick SDL gives a device index in this field; for a removed one it gives the
    // instance ID, which is why the two cases use it differently.
    case SDL_JOYDEVICEADDED: AddJoystick(event.jdevice.which); break;
    case SDL_JOYDEVICEREMOVED:
        for (auto it = devices_.begin(); it != devices_.end(); ++it) {
            if ((*it)->joystick_ != nullptr && (*it)->id_ == event.jdevice.which) {
                SDL_JoystickClose((*it)->joystick_);
                // Erasing invalidates the iterator, so the loop must end here. The keyboard has no
                // joystick handle and is never removed this way.
                devices_.erase(it);
                break;
            }
        }
        break;
    default: break;
    }
}

void InputDeviceManager::DropBufferedEvents()
{
    // Clears only the queues; acquisition, the map and the last axis and hat values stay, so an
    // axis that has not moved sends nothing new.
    for (auto& d : devices_) d->buffer_.clear();
}

} // namespace platform
