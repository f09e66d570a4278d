/*
 * Turns JSON text into juce::var trees and back, loads and saves such trees as files, and draws
 * plain numbers, flags and strings out of them. Reader goes through the UTF-8 bytes with one
 * cursor that its methods share: each leaves it just past what it read, and a false result
 * abandons the whole parse. readJson passes a file's text through parseJson and copies the file
 * aside when it holds no object; writeJson goes through toJsonText. The json... functions accept a
 * value of any type and fall back to zero or false, so a missing or mistyped field does not stop a
 * load.
 */
#include "model/Json.h"

#include "model/AtomicFile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

// Our own reader and writer rather than juce::JSON: JUCE 7's parser overflows signed integers on
// long numbers and recurses without a limit, and its writer escapes every non-ASCII character as
// UTF-16 units that its own parser never joins again (an emoji in a track name came back broken).
namespace orv
{
namespace
{
    // Recursive descent over bytes it does not own: the text must outlive the reader. The parse
    // methods are entered with the cursor on the first character of what they read, so callers
    // skip spaces and check for the end beforehand.
    class Reader
    {
    public:
        Reader (const char* begin, const char* finish) : p (begin), end (finish) {}

        // Empty or blank text succeeds with a void var, so success alone does not mean there is a
        // tree. Otherwise the root must be an object or an array, and whatever follows it is not
        // looked at.
        bool document (juce::var& out)
        {
            skipSpace();
            if (p == end)
            {
                out = juce::var();
                return true;
            }
            if (*p != '{' && *p != '[')
                return false;
            return value (out, 0);
        }

        // The number at the start of the text, if any (numeric text where a number was expected).
        bool leadingNumber (juce::var& out)
        {
            skipSpace();
            // Text after the number is allowed: "12 dB" gives 12. The end is tested first because
            // number() reads its first character unchecked.
            return p < end && number (out);
        }

    private:
        // Bounds the recursion, and with it the stack a file can use. The root counts as 1, so 256
        // nested containers are read and a 257th fails the parse.
        static constexpr int maxDepth = 256;
        const char* p;
        const char* end;

        // Keys repeat thousands of times in a date file: remembering the last identifiers spares
        // a look-up in JUCE's global string pool for each of them.
        struct CachedName
        {
            juce::Identifier id;
            // Points into the text that id keeps alive, so id and bytes must be replaced together.
            const char* bytes = nullptr;
            size_t length = 0;
        };
        CachedName names[64];

        // Reads a quoted key. A plain one is looked up by its raw bytes in the cache; one with an
        // escape goes through string() and is not cached. An empty key succeeds with an invalid
        // identifier, which object() then drops.
        bool name (juce::Identifier& out)
        {
            const char quote = *p;
            const auto* start = p + 1;
            const auto* q = start;
            while (q < end && *q != quote && *q != '\\')
                ++q;

            // The cursor has not moved yet, so string() starts again from the opening quote; it
            // also rejects a key that is never closed.
            if (q == end || *q != quote)
            {
                juce::String text;
                if (! string (text))
                    return false;
                out = text.isEmpty() ? juce::Identifier() : juce::Identifier (text);
                return true;
            }

            p = q + 1;
            const auto length = (size_t) (q - start);
            if (length == 0)
            {
                out = juce::Identifier();
                return true;
            }

            // FNV-1a over the key's bytes; its low six bits pick one of the 64 slots. Two keys
            // that share a slot just replace each other, which costs a look-up but never gives a
            // wrong name, as the bytes are compared.
            std::uint32_t hash = 2166136261u;
            for (const auto* c = start; c < q; ++c)
                hash = (hash ^ (unsigned char) *c) * 16777619u;
            auto& slot = names[hash & 63];
            // An unused slot has length 0 and a null pointer. Empty keys have already returned, so
            // the length test fails first and memcmp is not given the null.
            if (slot.length != length || std::memcmp (slot.bytes, start, length) != 0)
            {
                slot.id = juce::Identifier (juce::String::fromUTF8 (start, (int) length));
                slot.bytes = slot.id.getCharPointer().getAddress();
                slot.length = length;
            }
            out = slot.id;
            return true;
        }

        void skipSpace()
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v'))
                ++p;
        }

        // The cursor moves only when the whole word is there. What follows is left to the caller:
        // in [truex] the array finds an x where it needs a comma or a bracket, and fails.
        bool match (const char* word)
        {
            const auto* q = p;
            for (; *word != 0; ++word, ++q)
                if (q == end || *q != *word)
                    return false;
            p = q;
            return true;
        }

        // Picks the parser from the first character. Only containers add to the depth, and
        // anything unrecognised ends in number(), which refuses it unless it starts with a digit
        // or a minus sign.
        bool value (juce::var& out, int depth)
        {
            if (p == end)
                return false;

            switch (*p)
            {
                case '{': return object (out, depth + 1);
                case '[': return array (out, depth + 1);
                case '"':
                case '\'':
                {
                    juce::String s;
                    if (! string (s))
                        return false;
                    out = std::move (s);
                    return true;
                }
                case 't': if (! match ("true")) return false; out = true; return true;
                case 'f': if (! match ("false")) return false; out = false; return true;
                case 'n': if (! match ("null")) return false; out = juce::var(); return true;
                default: return number (out);
            }
        }

        bool object (juce::var& out, int depth)
        {
            if (depth > maxDepth)
                return false;
            ++p;
            auto* obj = new juce::DynamicObject();
            // The var takes a counted reference at once, so an early return on bad text frees the
            // half-built object, and obj stays valid as long as out is not reassigned.
            out = juce::var (obj);

            for (;;)
            {
                skipSpace();
                if (p == end)
                    return false;
                // Tested at the top of each turn, so this accepts both an empty object and a comma
                // before the closing brace: {"a": 1,} has one property.
                if (*p == '}')
                {
                    ++p;
                    return true;
                }

                juce::Identifier key;
                if ((*p != '"' && *p != '\'') || ! name (key))
                    return false;
                skipSpace();
                if (p == end || *p != ':')
                    return false;
                ++p;
                skipSpace();

                juce::var v;
                if (! value (v, depth))
                    return false;
                // An empty name cannot be an identifier; no file of ours has one.
                if (key.isValid())
                    obj->setProperty (key, std::move (v));

                skipSpace();
                if (p < end && *p == ',')
                    ++p;
                else if (p < end && *p == '}')
                {
                    ++p;
                    return true;
                }
                else
                    return false;
            }
        }

        bool array (juce::var& out, int depth)
        {
            if (depth > maxDepth)
                return false;
            ++p;
            out = juce::var (juce::Array<juce::var>());
            // Points at the array held inside out, so out must not be reassigned while items are
            // added.
            auto* items = out.getArray();

            for (;;)
            {
                skipSpace();
                if (p == end)
                    return false;
                // As in an object, a comma before the closing bracket is accepted: [1, 2,] has two
                // items.
                if (*p == ']')
                {
                    ++p;
                    return true;
                }

                juce::var v;
                if (! value (v, depth))
                    return false;
                items->add (std::move (v));

                skipSpace();
                if (p < end && *p == ',')
                    ++p;
                else if (p < end && *p == ']')
                {
                    ++p;
                    return true;
                }
                else
                    return false;
            }
        }

        // Four bytes hold any code up to 0x10ffff, the highest that string() can build from a
        // surrogate pair.
        static void appendUtf8 (std::string& s, juce::juce_wchar c)
        {
            char bytes[4];
            auto n = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
            juce::CharPointer_UTF8 w (bytes);
            w.write (c);
            s.append (bytes, n);
        }

        // Returns the value of four hex digits, or -1 with the cursor unmoved when fewer remain or
        // one is not hex. Zero is a valid result, so test for a negative one.
        int hex4()
        {
            if (end - p < 4)
                return -1;
            int v = 0;
            for (int i = 0; i < 4; ++i)
            {
                auto d = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[i]);
                if (d < 0)
                    return -1;
                v = (v << 4) | d;
            }
            p += 4;
            return v;
        }

        // Reads text in either kind of quote; the other kind is then an ordinary character. Text
        // without an escape is converted straight from the source, and the first backslash
        // switches to a byte buffer. Reaching the end before the closing quote is a failure.
        bool string (juce::String& out)
        {
            const char quote = *p++;
            const auto* start = p;

            while (p < end && *p != quote && *p != '\\')
                ++p;
            if (p == end)
                return false;
            if (*p == quote)
            {
                out = juce::String::fromUTF8 (start, (int) (p - start));
                ++p;
                return true;
            }

            // Keeps the bytes already passed, then goes on from the backslash.
            std::string s (start, (size_t) (p - start));
            while (p < end)
            {
                const char c = *p++;
                if (c == quote)
                {
                    out = juce::String::fromUTF8 (s.data(), (int) s.size());
                    return true;
                }
                if (c != '\\')
                {
                    s += c;
                    continue;
                }
                if (p == end)
                    return false;

                switch (const char e = *p++)
                {
                    case 'b': s += '\b'; break;
                    case 'f': s += '\f'; break;
                    case 'n': s += '\n'; break;
                    case 'r': s += '\r'; break;
                    case 't': s += '\t'; break;
                    case 'a': s += '\a'; break;
                    case 'u':
                    {
                        auto unit = hex4();
                        if (unit < 0)
                            return false;
                        juce::juce_wchar code = (juce::juce_wchar) unit;
                        if (unit >= 0xd800 && unit <= 0xdbff && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                        {
                            const auto* back = p;
                            p += 2;
                            auto low = hex4();
                            if (low >= 0xdc00 && low <= 0xdfff)
                                code = (juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                            else
                                p = back;
                        }
                        if (code >= 0xd800 && code <= 0xdfff)
                            code = 0xfffd; // a lone surrogate has no UTF-8 form
                        if (code != 0)     // a NUL would cut the text short
                            appendUtf8 (s, code);
                        break;
                    }
                    // Covers the quotes, the backslash and the slash; an unknown escape gives the
                    // character itself, so \q reads as q.
                    default: s += e; break;
                }
            }
            return false;
        }

        // Whole numbers that fit become int or int64; those with a point or an exponent, and those
        // too large, become double. The type therefore depends on the spelling: 3 is an int, 3.0 a
        // double.
        bool number (juce::var& out)
        {
            bool negative = false;
            if (*p == '-')
            {
                negative = true;
                ++p;
                skipSpace();
            }
            if (p == end || *p < '0' || *p > '9')
                return false;

            // Starts after the sign, which is applied at the end to either kind of result.
            const auto* digits = p;
            std::uint64_t magnitude = 0;
            bool overflow = false;
            for (; p < end && *p >= '0' && *p <= '9'; ++p)
            {
                const auto d = (std::uint64_t) (*p - '0');
                // Tests before multiplying, since the product would wrap: 18446744073709551615
                // still fits, while the same number ending in 6 sets overflow.
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                    overflow = true;
                else
                    magnitude = magnitude * 10 + d;
            }

            bool fractional = false, negativeExponent = false;
            if (p < end && *p == '.')
            {
                fractional = true;
                for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {}
            }
            if (p < end && (*p == 'e' || *p == 'E'))
            {
                fractional = true;
                ++p;
                if (p < end && (*p == '+' || *p == '-'))
                    negativeExponent = *p++ == '-';
                for (; p < end && *p >= '0' && *p <= '9'; ++p) {}
            }

            constexpr auto int64Max = (std::uint64_t) std::numeric_limits<std::int64_t>::max();
            // The negative side reaches one further, to 9223372036854775808. Subtracting from 0
            // while still unsigned avoids negating a signed value that has no positive
            // counterpart.
            if (! fractional && ! overflow && magnitude <= int64Max + (negative ? 1u : 0u))
            {
                const auto v = negative ? (std::int64_t) (0 - magnitude) : (std::int64_t) magnitude;
                if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                    out = (int) v;
                else
                    out = (juce::int64) v;
                return true;
            }

            double d = 0.0;
            auto [ptr, ec] = std::from_chars (digits, p, d);
            // from_chars reports too large and too small alike and leaves d untouched, so the
            // spelling decides: 1e-999 becomes 0, 1e999 infinity, and 0.00...01 with hundreds of
            // zeros becomes 0 through its zero whole part.
            if (ec == std::errc::result_out_of_range)
                d = (negativeExponent || (magnitude == 0 && ! overflow)) ? 0.0 : HUGE_VAL;
            else if (ec != std::errc())
                return false;
            out = negative ? -d : d;
            return true;
        }
    };

    //==============================================================================
    void writeEscaped (juce::MemoryOutputStream& out, const juce::String& text)
    {
        out << '"';
        for (auto t = text.getCharPointer();;)
        {
            auto c = t.getAndAdvance();
            switch (c)
            {
                case 0: out << '"'; return;
                case '"': out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\b': out << "\\b"; break;
                case '\f': out << "\\f"; break;
                case '\t': out << "\\t"; break;
                case '\r': out << "\\r"; break;
                case '\n': out << "\\n"; break;
                default:
                    if (c < 0x20)
                        out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                    else if (c < 0x80)
                        out.writeByte ((char) c);
                    else
                    {
                        if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
                            c = 0xfffd; // keep the file valid UTF-8
                        out.appendUTF8Char (c);
                    }
                    break;
            }
        }
    }

    // to_chars gives the shortest text that reads back as the same double, well within 64
    // characters. JSON has no infinity or NaN, so those are written as null and come back as a
    // void var.
    void writeDouble (juce::MemoryOutputStream& out, double d)
    {
        if (! std::isfinite (d))
        {
            out << "null";
            return;
        }
        char buffer[64];
        auto [ptr, ec] = std::to_chars (buffer, buffer + sizeof (buffer), d);
        juce::ignoreUnused (ec);
        std::string_view text (buffer, (size_t) (ptr - buffer));
        out.write (buffer, text.size());
        // Without a point or an exponent the reader would make it an int: 3.0 is written "3.0",
        // not "3".
        if (text.find_first_of (".e") == std::string_view::npos)
            out << ".0";
    }

    void writeSpaces (juce::MemoryOutputStream& out, int n)
    {
        out.writeRepeatedByte (' ', (size_t) n);
    }

    // Writes a value at the current position; indent is that of the line it starts on, and its
    // children go two further. Types without a JSON form, like a void var, become null.
    void writeValue (juce::MemoryOutputStream& out, const juce::var& v, int indent)
    {
        if (v.isString())
            writeEscaped (out, v.toString());
        else if (v.isBool())
            out << ((bool) v ? "true" : "false");
        else if (v.isInt())
            out << juce::String ((int) v);
        else if (v.isInt64())
            out << juce::String ((juce::int64) v);
        else if (v.isDouble())
            writeDouble (out, (double) v);
        else if (auto* items = v.getArray())
        {
            out << '[';
            if (! items->isEmpty())
            {
                out << '\n';
                for (int i = 0; i < items->size(); ++i)
                {
                    writeSpaces (out, indent + 2);
                    writeValue (out, items->getReference (i), indent + 2);
                    out << (i < items->size() - 1 ? ",\n" : "\n");
                }
                writeSpaces (out, indent);
            }
            out << ']';
        }
        else if (auto* obj = v.getDynamicObject())
        {
            const auto& props = obj->getProperties();
            out << "{\n";
            for (int i = 0; i < props.size(); ++i)
            {
                writeSpaces (out, indent + 2);
                writeEscaped (out, props.getName (i).toString());
                out << ": ";
                writeValue (out, *props.getVarPointerAt (i), indent + 2);
                out << (i < props.size() - 1 ? ",\n" : "\n");
            }
            writeSpaces (out, indent);
            out << '}';
        }
        else
            out << "null";
    }

    // Reads the whole number at the start of the text: "12 dB" gives 12, "3.9" gives 3, and text
    // without leading digits 0. Too many digits saturate at the limits instead of wrapping.
    std::int64_t leadingInteger (const juce::String& text)
    {
        auto s = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *s == '-';
        if (negative)
            ++s;
        std::int64_t v = 0;
        constexpr auto maxV = std::numeric_limits<std::int64_t>::max();
        constexpr auto minV = std::numeric_limits<std::int64_t>::min();
        for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
        {
            const int d = (int) (c - '0');
            // Built downwards when negative, because the lowest int64 has no positive counterpart.
            // Once at a limit, further digits leave it there.
            if (negative)
                v = v < (minV + d) / 10 ? minV : v * 10 - d;
            else
                v = v > (maxV - d) / 10 ? maxV : v * 10 + d;
        }
        return v;
    }
} // namespace

//==============================================================================
juce::var parseJson (const juce::String& text, bool& ok)
{
    const auto* begin = text.toRawUTF8();
    Reader reader (begin, begin + text.getNumBytesAsUTF8());
    juce::var result;
    ok = reader.document (result);
    // On failure the partly built tree is dropped.
    return ok ? result : juce::var();
}

juce::String toJsonText (const juce::var& value)
{
    juce::MemoryOutputStream out (4096);
    writeValue (out, value, 0);
    return out.toUTF8();
}

namespace
{
// A copy that is known to hold every byte of the file once on the disk, or none at all.
bool copyAside (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const auto copy = file.getSiblingFile (file.getFileNameWithoutExtension() + " (illisible "
                                           + juce::String (juce::Time::currentTimeMillis()) + ").json")
                          .getNonexistentSibling();
    bool ok = false;
    {
        // The inner block closes the stream before the copy's size is read or the copy is deleted.
        juce::FileOutputStream out (copy);
        if (out.openedOk())
        {
            ok = bytes.isEmpty() || out.write (bytes.getData(), bytes.getSize());
            out.flush(); // also fsyncs the copy
            ok = ok && out.getStatus().wasOk();
        }
    }
    // a full disk may take the buffered bytes and then fail on their write: the size tells
    ok = ok && copy.getSize() == (juce::int64) bytes.getSize();
    if (! ok)
        copy.deleteFile();
    return ok;
}
} // namespace

juce::var readJson (const juce::File& file, juce::String& error)
{
    bool copyFailed = false;
    return readJson (file, error, copyFailed);
}

// Succeeds only on an object at the root. A missing file, an empty one, bad text and an array all
// give a void var with the path in error; if the file exists, its bytes are first copied aside.
// copyFailed is true only when that copy was wanted and could not be made. On success error is
// left as it was.
juce::var readJson (const juce::File& file, juce::String& error, bool& copyFailed)
{
    copyFailed = false;
    const bool exists = file.existsAsFile();
    // Decodes UTF-16 and UTF-8 with or without a byte-order mark; text that is not valid UTF-8
    // is read as Windows-1252 rather than refused.
    const auto text = exists ? file.loadFileAsString() : juce::String();

    bool ok = false;
    auto result = parseJson (text, ok);
    if (ok && result.getDynamicObject() != nullptr)
        return result;

    if (exists)
        copyFailed = ! copyAside (file);
    error = file.getFullPathName();
    return {};
}

bool writeJson (const juce::File& file, const juce::var& value)
{
    // A default File has no path to write to.
    if (file == juce::File())
        return false;
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;
    return writeFileAtomically (file, toJsonText (value));
}

juce::var toVar (const juce::StringArray& strings)
{
    juce::Array<juce::var> items;
    items.ensureStorageAllocated (strings.size());
    for (const auto& s : strings)
        items.add (s);
    return items;
}

// Anything but an array gives an empty list; items that are not text are converted, so 5 becomes
// "5".
juce::StringArray toStrings (const juce::var& value)
{
    juce::StringArray strings;
    if (auto* items = value.getArray())
    {
        strings.ensureStorageAllocated (items->size());
        for (const auto& item : *items)
            strings.add (item.toString());
    }
    return strings;
}

// Reads a whole number from any type, then brings it within [lo, hi]; lo must not exceed hi. A
// missing value counts as 0 before the clamp, so with a range of 1 to 8 it gives 1.
std::int64_t jsonInt64 (const juce::var& value, std::int64_t lo, std::int64_t hi)
{
    std::int64_t v = 0;
    if (value.isInt() || value.isInt64())
        v = (juce::int64) value;
    else if (value.isBool())
        v = (bool) value ? 1 : 0;
    else if (value.isDouble())
    {
        // Converting a double outside the int64 range is undefined, so NaN and both ends are
        // handled before the cast, which then cuts toward zero: -2.9 gives -2.
        const double d = value;
        // 2^63 is exact as a double; anything at or past it saturates.
        if (std::isnan (d))
            v = 0;
        else if (d >= 9223372036854775808.0)
            v = std::numeric_limits<std::int64_t>::max();
        else if (d <= -9223372036854775808.0)
            v = std::numeric_limits<std::int64_t>::min();
        else
            v = (std::int64_t) d;
    }
    else if (value.isString())
        v = leadingInteger (value.toString());

    return std::clamp (v, lo, hi);
}

int jsonInt (const juce::var& value, int lo, int hi)
{
    // The bounds are ints, so the clamped value fits the cast.
    return (int) jsonInt64 (value, lo, hi);
}

double jsonDouble (const juce::var& value)
{
    if (value.isDouble() || value.isInt() || value.isInt64())
        return (double) value;
    if (value.isBool())
        return (bool) value ? 1.0 : 0.0;
    if (value.isString())
    {
        const auto text = value.toString();
        const auto* begin = text.toRawUTF8();
        // Uses the file parser's number rules, so " -2.5 dB" gives -2.5; text that does not start
        // with a number falls through to 0.
        Reader reader (begin, begin + text.getNumBytesAsUTF8());
        juce::var number;
        if (reader.leadingNumber (number))
            return (double) number;
    }
    return 0.0;
}

bool jsonBool (const juce::var& value)
{
    if (value.isBool())
        return (bool) value;
    if (value.isInt() || value.isInt64())
        return (juce::int64) value != 0;
    if (value.isDouble())
        return (double) value != 0.0;
    if (value.isString())
    {
        const auto text = value.toString().trim();
        // Text is true when its leading whole number is not 0, or when it is "true" or "yes" in
        // any case: "1" and "YES" are true, "0" and "no" false.
        return leadingInteger (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }
    return false;
}
} // namespace orv
