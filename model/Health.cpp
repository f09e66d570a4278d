/*
 * Maintains a take's list of lost spans and its input alerts, from first report to JSON and back.
 * Losses enter through addLoss, which keeps them by position and bounded in number; clampToTake
 * then fits both lists to the final length, and the Var functions convert them for storage,
 * dropping malformed entries on reading. Separate pure functions turn the ledger into banner text
 * and free space into a warning level. Nothing is held between calls: the caller owns the lists
 * and the warned flag.
 */
#include "model/Health.h"

#include "model/Json.h"

#include <algorithm>

namespace orv::health
{
namespace
{
    const juce::Identifier kPosition ("position"), kLongueur ("longueur"), kCause ("cause"), kPiste ("piste"),
        kType ("type"), kDebut ("debut"), kFin ("fin");

    // Reading looks words up through these tables, so a new enum value must be added here as well
    // as in its key function, or its saved entries are dropped on load.
    constexpr LossCause causes[] = { LossCause::disk, LossCause::overrun, LossCause::mirror, LossCause::interface };
    constexpr InputFault faults[] = { InputFault::silence, InputFault::stuck, InputFault::clipping };

    juce::var int64Var (std::int64_t v) { return juce::var ((juce::int64) v); }

    bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }
} // namespace

juce::String causeKey (LossCause cause)
{
    switch (cause)
    {
        case LossCause::disk: return "disque";
        case LossCause::overrun: return "surcharge";
        case LossCause::mirror: return "copie";
        case LossCause::interface: return "interface";
    }
    return {};
}

juce::String faultKey (InputFault fault)
{
    switch (fault)
    {
        case InputFault::silence: return "silence";
        case InputFault::stuck: return "fige";
        case InputFault::clipping: return "saturation";
    }
    return {};
}

// Relies on the ledger being sorted by position already. A span with a negative position or length
// is ignored.
void addLoss (std::vector<LossSpan>& ledger, LossSpan span)
{
    if (span.position < 0 || span.length < 0)
        return;
    // Most spans arrive in order: the search starts from the end.
    auto at = ledger.end();
    // The strict comparison puts a span after those that start at the same position.
    while (at != ledger.begin() && std::prev (at)->position > span.position)
        --at;
    if (at != ledger.begin())
    {
        auto& before = *std::prev (at);
        // Touching is enough to merge: 100 with length 50, then 120 with length 60, become 100
        // with length 80. The max keeps the longer end when the new span lies wholly inside.
        if (before.cause == span.cause && before.position + before.length >= span.position)
        {
            before.length = std::max (before.length, span.position + span.length - before.position);
            return;
        }
    }
    // Reached only when no merge was possible. The last entry keeps its cause and also takes in
    // the gap: 1000 with length 10, then 1500 with length 20, become 1000 with length 520.
    if (ledger.size() >= maxEntries)
    {
        auto& last = ledger.back();
        // The end is taken before the position moves, since it depends on the old one.
        const auto end = std::max (last.position + last.length, span.position + span.length);
        last.position = std::min (last.position, span.position);
        last.length = end - last.position;
        return;
    }
    ledger.insert (at, span);
}

std::int64_t lostSamples (const std::vector<LossSpan>& ledger)
{
    std::int64_t sum = 0;
    for (const auto& span : ledger)
        sum += span.length;
    return sum;
}

// Interface spans are left out of the text. Overruns are counted by ledger entry, so merged ones
// count once. At 48000, 96000 mirror samples read as 2.0 s.
juce::String lossText (const std::vector<LossSpan>& ledger, double rate, bool withDisk)
{
    if (rate <= 0)
        rate = 48000.0;
    std::int64_t disk = 0, overrun = 0, mirror = 0;
    int overruns = 0;
    for (const auto& span : ledger)
    {
        if (span.cause == LossCause::disk)
            disk += span.length;
        else if (span.cause == LossCause::overrun)
        {
            overrun += span.length;
            ++overruns;
        }
        else if (span.cause == LossCause::mirror)
            mirror += span.length;
    }
    juce::StringArray parts;
    if (withDisk && disk > 0)
        parts.add ("Disque trop lent : " + juce::String ((double) disk / rate, 1) + juce::String::fromUTF8 (" s remplacées par du silence"));
    if (overruns > 0)
        parts.add ("Interface en surcharge : " + juce::String (overruns) + juce::String::fromUTF8 (overruns > 1 ? " décrochages, " : " décrochage, ")
                   + juce::String ((double) overrun / rate, 2) + " s");
    if (mirror > 0)
        parts.add ("Copie de secours : " + juce::String ((double) mirror / rate, 1) + " s manquantes");
    return parts.joinIntoString (". ") + (parts.isEmpty() ? "" : ".");
}

// A negative length counts as an empty take.
void clampToTake (std::vector<LossSpan>& ledger, std::vector<InputAlert>& alerts, std::int64_t length)
{
    length = std::max<std::int64_t> (length, 0);
    for (auto& span : ledger)
    {
        // This span measures the time without a device after the take, so only its position moves
        // and its length stays.
        if (span.cause == LossCause::interface)
            span.position = std::min (span.position, length);
        else if (span.position < length)
            span.length = std::min (span.length, length - span.position);
    }
    // A span starting exactly at the end holds no sample of the take. With length 1000, 900 with
    // length 300 is cut to 100 and one at 1000 goes.
    ledger.erase (std::remove_if (ledger.begin(), ledger.end(),
                                  [&] (const LossSpan& s) { return s.cause != LossCause::interface && s.position >= length; }),
                  ledger.end());

    // Dropping late alerts first guarantees that closing the others below never gives an end past
    // the take. One starting exactly at the end stays, with no duration.
    alerts.erase (std::remove_if (alerts.begin(), alerts.end(), [&] (const InputAlert& a) { return a.start > length; }),
                  alerts.end());
    for (auto& a : alerts)
        if (a.end < 0 || a.end > length)
            a.end = std::max (a.start, length);
}

double secondsLeft (std::int64_t freeBytes, int tracks, int bits, double rate)
{
    if (tracks <= 0 || bits <= 0 || rate <= 0 || freeBytes < 0)
        return -1.0;
    // 32 tracks of 24 bits at 48000 use 4,608,000 bytes a second. The casts keep the product out
    // of int range limits and the division by 8 exact.
    return (double) freeBytes / ((double) tracks * bits / 8.0 * rate);
}

DiskLevel diskLevel (double seconds)
{
    // An unknown forecast raises no warning. The limits below are exclusive: exactly 600 seconds
    // is low, exactly 1800 is fine.
    if (seconds < 0)
        return DiskLevel::fine;
    if (seconds < 10 * 60)
        return DiskLevel::critical;
    if (seconds < 30 * 60)
        return DiskLevel::low;
    return DiskLevel::fine;
}

// The caller keeps the warned flag and sets it only when this returns true, so a warning held back
// by another message can still show at a later reading.
bool forecastBanner (DiskLevel level, bool alreadyWarned, bool otherMessage)
{
    return level == DiskLevel::critical && ! alreadyWarned && ! otherMessage;
}

std::vector<LossSpan> lossesFromVar (const juce::var& v)
{
    std::vector<LossSpan> ledger;
    auto* items = v.getArray();
    if (items == nullptr)
        return ledger;
    for (const auto& item : *items)
    {
        if (ledger.size() >= maxEntries)
            break;
        const auto position = item[kPosition], length = item[kLongueur];
        const auto cause = item[kCause].toString();
        if (item.getDynamicObject() == nullptr || ! isNumber (position) || ! isNumber (length))
            continue;
        const auto known = std::find_if (std::begin (causes), std::end (causes), [&] (LossCause c) { return causeKey (c) == cause; });
        // The disk cause is only a filler for an unknown word; the next test discards that entry.
        const LossSpan span { jsonInt64 (position), jsonInt64 (length), known != std::end (causes) ? *known : LossCause::disk };
        if (known == std::end (causes) || span.position < 0 || span.length < 0)
            continue;
        ledger.push_back (span);
    }
    // addLoss needs this order, which a hand-edited file may not have. Equal positions keep their
    // file order.
    std::stable_sort (ledger.begin(), ledger.end(), [] (const LossSpan& a, const LossSpan& b) { return a.position < b.position; });
    return ledger;
}

juce::var lossesToVar (const std::vector<LossSpan>& ledger)
{
    juce::Array<juce::var> items;
    items.ensureStorageAllocated ((int) ledger.size());
    for (const auto& span : ledger)
    {
        // The var made from this object below takes shared ownership, so nothing is deleted here.
        auto* obj = new juce::DynamicObject();
        obj->setProperty (kPosition, int64Var (span.position));
        obj->setProperty (kLongueur, int64Var (span.length));
        obj->setProperty (kCause, causeKey (span.cause));
        items.add (juce::var (obj));
    }
    return items;
}

std::vector<InputAlert> alertsFromVar (const juce::var& v)
{
    std::vector<InputAlert> alerts;
    auto* items = v.getArray();
    if (items == nullptr)
        return alerts;
    for (const auto& item : *items)
    {
        if (alerts.size() >= maxEntries)
            break;
        const auto type = item[kType].toString();
        const auto known = std::find_if (std::begin (faults), std::end (faults), [&] (InputFault f) { return faultKey (f) == type; });
        if (item.getDynamicObject() == nullptr || known == std::end (faults) || ! isNumber (item[kPiste]) || ! isNumber (item[kDebut]))
            continue;
        const auto track = jsonInt64 (item[kPiste]);
        InputAlert alert { (int) track, *known, jsonInt64 (item[kDebut]), isNumber (item[kFin]) ? jsonInt64 (item[kFin]) : -1 };
        // The range is tested on the 64-bit value, so a huge number that the cast above would wrap
        // into 0 to 127 is still refused.
        if (track < 0 || track >= 128 || alert.start < 0)
            continue;
        // A negative end is left alone because it marks an alert still open.
        if (alert.end >= 0 && alert.end < alert.start)
            alert.end = alert.start;
        alerts.push_back (alert);
    }
    return alerts;
}

juce::var alertsToVar (const std::vector<InputAlert>& alerts)
{
    juce::Array<juce::var> items;
    for (const auto& a : alerts)
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty (kPiste, a.track);
        obj->setProperty (kType, faultKey (a.fault));
        obj->setProperty (kDebut, int64Var (a.start));
        // An open alert is written as -1 and reads back as open.
        obj->setProperty (kFin, int64Var (a.end));
        items.add (juce::var (obj));
    }
    return items;
}
} // namespace orv::health
