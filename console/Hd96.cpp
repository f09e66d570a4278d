/*
 * Builds the HD96 handshake and subscription messages, and reads the updates the console pushes
 * back. Subscribing and reading share the same path prefixes, so a path built here is recognised
 * when it returns. Reading walks nested protobuf fields in place, and turns bytes into text only
 * for an entry that has both a path and a value. The byte limits and the stop check keep the cost
 * of a huge or malformed body bounded.
 */
#include "console/Hd96.h"

#include "console/Protobuf.h"
#include "console/Zmtp.h"


namespace orv
{
// Used both to build the scene subscriptions and to recognise their updates; changing it alters
// both together.
const char* const scenePrefix = "msg:SharedTransient;pt:Automation/0;param:";

namespace
{
const char* const inputPrefix = "msg:SharedParameter;pt:enVirtualMicInputs/";
const char* const inputSuffix = ";param:Name;";

std::vector<uint8_t> bytesOf (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return { utf8, utf8 + text.getNumBytesAsUTF8() };
}

std::vector<uint8_t> join (std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// The zero-based input in a name path, or -1. Only the console's 128 inputs are kept, so a
// peer inventing indexes cannot grow the name table.
int inputOf (const juce::String& path)
{
    // Both ends of the path must match before the digits are read: "12" between them gives 12,
    // while "128" gives -1.
    if (! path.startsWith (inputPrefix) || ! path.endsWith (inputSuffix))
        return -1;

    const auto digits = path.fromFirstOccurrenceOf ("Inputs/", false, false);
    int n = 0, count = 0;
    for (auto p = digits.getCharPointer(); *p >= '0' && *p <= '9'; ++p)
    {
        // Stopping at the fourth digit keeps n at 999 or less, so it cannot overflow.
        if (++count > 3)
            return -1;
        n = n * 10 + (int) (*p - '0');
    }
    return count > 0 && n < hdInputs ? n : -1;
}
} // namespace

std::vector<uint8_t> hdSubscribe (const juce::String& path)
{
    // The path sits three levels deep: field 4 inside field 3 inside the outer field 3, with field
    // 1 placed ahead of it.
    return pbField (3, join (pbField (1, { 0x08, 0x01 }), pbField (3, pbField (4, bytesOf (path)))));
}

juce::StringArray hdSubscriptionPaths()
{
    juce::StringArray paths;
    paths.add (juce::String (scenePrefix) + "CurrentScene;");
    paths.add (juce::String (scenePrefix) + "CurrentSceneName;");
    for (int j = 0; j < hdInputs; ++j)
        paths.add (inputPrefix + juce::String (j) + inputSuffix);
    return paths;
}

// The properties are joined one after another into a single command body; the identity contains
// the address, so two computers with different addresses announce different ones.
std::vector<uint8_t> hdReady (const juce::String& ipAddress)
{
    auto properties = zProperty ("IP-Address", ipAddress);
    properties = join (std::move (properties), zProperty ("Socket-Type", "DEALER"));
    properties = join (std::move (properties), zProperty ("Identity", "OrvoRavelo_" + ipAddress));
    return zCommand ("READY", properties);
}

juce::String hdText (const uint8_t* data, size_t size)
{
    // Decoded here, strictly: JUCE's own UTF-8 reader writes past its buffer on some malformed
    // input. A bad byte becomes U+FFFD; a NUL ends the text.
    static constexpr uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
    std::vector<juce::juce_wchar> chars;
    // Each byte yields at most one character, plus the closing zero, so the vector does not grow
    // again.
    chars.reserve (size + 1);

    for (size_t i = 0; i < size && data[i] != 0;)
    {
        const auto lead = data[i];
        uint32_t c = lead;
        size_t extra = 0;
        // The lead byte gives the number of continuation bytes and its own payload bits. An extra
        // of 4 marks a byte that cannot start a character, such as a stray continuation byte.
        if (lead >= 0x80)
        {
            if ((lead & 0xE0) == 0xC0)
                c = lead & 0x1Fu, extra = 1;
            else if ((lead & 0xF0) == 0xE0)
                c = lead & 0x0Fu, extra = 2;
            else if ((lead & 0xF8) == 0xF0)
                c = lead & 0x07u, extra = 3;
            else
                extra = 4;
        }

        // Checked before the loop below, so a character cut off at the end does not lead to a read
        // past the data.
        bool valid = extra < 4 && size - i - 1 >= extra;
        for (size_t k = 1; valid && k <= extra; ++k)
        {
            valid = (data[i + k] & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 0xE9, "é".
            c = (c << 6) | (data[i + k] & 0x3Fu);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below 0x80), surrogates and values past the
        // last code point. The test of valid comes first, which keeps an extra of 4 from indexing
        // the table.
        valid = valid && (extra == 0 || c >= smallest[extra]) && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);

        chars.push_back ((juce::juce_wchar) (valid ? c : 0xFFFD));
        // After a bad sequence only one byte is skipped, so a good character right behind it is
        // still found. A cut-off E2 82 gives two U+FFFD.
        i += valid ? extra + 1 : 1;
    }
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

namespace
{
// Walks the top-level fields of a message one at a time, never collecting them, and asks
// `keepGoing` every 4096 fields across the whole walk. False when the walk was ended early.
class FieldWalk
{
public:
    // Keeps a reference, not a copy: the function passed in must outlive the walk.
    explicit FieldWalk (const std::function<bool()>& stopCheck) : keepGoing (stopCheck) {}

    // False means stop everything, and comes from either the stop check or the visitor. A
    // malformed field ends just this level and still returns true, so the levels above carry on
    // with their next field.
    template <typename Visit>
    bool each (const uint8_t* data, size_t size, Visit&& visit)
    {
        size_t position = 0;
        Pb pb;
        while (position < size)
        {
            // The counter belongs to the object and nested calls share it, so many small groups
            // reach the check as surely as one large one.
            if ((++fields & 4095) == 0 && keepGoing && ! keepGoing())
                return false;
            if (! pbNext (data, size, position, pb))
                break;
            if (! visit (pb))
                return false;
        }
        return true;
    }

private:
    const std::function<bool()>& keepGoing;
    uint32_t fields = 0;
};

bool isText (const Pb& pb) { return pb.wireType == 2; }

// The first bytes of a value, cut before a character that would not fit.
size_t keptBytes (const Pb& value)
{
    if (value.size <= hdMaxValueBytes)
        return value.size;
    size_t n = hdMaxValueBytes;
    // Steps back while the first byte to be dropped is a continuation byte. With a three-byte
    // character starting at 1023, n goes from 1024 to 1023 and the character is left out whole.
    while (n > 0 && (value.data[n] & 0xC0) == 0x80)
        --n;
    return n;
}
} // namespace

bool hdEachUpdate (const uint8_t* body, size_t size, const std::function<bool (const HdUpdate&)>& use,
                   const std::function<bool()>& keepGoing)
{
    // Built once per body rather than for each entry compared.
    const juce::String currentScene = juce::String (scenePrefix) + "CurrentScene;";
    const juce::String currentSceneName = juce::String (scenePrefix) + "CurrentSceneName;";
    FieldWalk walk (keepGoing);

    // The nesting is body, group, entry, then the path in field 1 and a value holder in field 2.
    // Fields of other numbers or types are passed over by returning true.
    return walk.each (body, size, [&] (const Pb& group) {
        if (group.field != 2 || ! isText (group))
            return true;

        return walk.each (group.data, group.size, [&] (const Pb& entry) {
            if (entry.field != 2 || ! isText (entry))
                return true;

            // The last path and the last value text read win.
            Pb path, value;
            bool hasPath = false, hasValue = false;
            const bool whole = walk.each (entry.data, entry.size, [&] (const Pb& f) {
                if (f.field == 1 && isText (f))
                {
                    path = f;
                    hasPath = true;
                }
                else if (f.field == 2 && isText (f) && f.size > 0)
                    return walk.each (f.data, f.size, [&] (const Pb& v) {
                        if ((v.field == 2 || v.field == 3) && isText (v))
                        {
                            value = v;
                            hasValue = true;
                        }
                        return true;
                    });
                return true;
            });
            // A stop inside the entry has to be handed up through each level; returning true here
            // would continue the walk.
            if (! whole)
                return false;
            // An incomplete entry or an overlong path skips that entry alone, before any text is
            // decoded.
            if (! hasPath || ! hasValue || path.size > hdMaxPathBytes)
                return true;

            const auto pathText = hdText (path.data, path.size);
            HdUpdate update;
            if (pathText == currentScene)
                update.kind = HdUpdate::sceneValue;
            else if (pathText == currentSceneName)
                update.kind = HdUpdate::sceneName;
            else if ((update.input = inputOf (pathText)) >= 0)
                update.kind = HdUpdate::inputName;
            else
                return true;

            // The value is decoded only now that the path is known to be followed, and only its
            // kept part.
            update.value = hdText (value.data, keptBytes (value));
            // The callback's answer becomes the visitor's, so false from it ends the whole walk.
            return use (update);
        });
    });
}
} // namespace orv
