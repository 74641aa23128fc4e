/*
 * Collects fragments per source, destination, id and protocol in `m_pending`, copies each payload
 * to its offset, and hands out the rebuilt packet once the pieces cover the whole length.
 * Fragments may come in any order, repeat or overlap. `add` does not look at a datagram's age, so
 * the owner has to call `expire` regularly.
 */
#include "reassembly.h"

#include <algorithm>
#include <cstring>

#include "checksum.h"

namespace tundra::engine {

bool Reassembly::complete(Datagram& d) {
    // Without the last fragment the length is unknown, and without the first there is no header to
    // send.
    if (d.total == 0 || d.header.empty())
        return false;
    std::sort(d.pieces.begin(), d.pieces.end());
    size_t covered = 0;
    for (const auto& [begin, end] : d.pieces) {
        // After sorting, a piece that begins past the covered end proves a gap: [0, 8) and [16,
        // 24) stop here with 8 covered. Overlaps pass, as `covered` never shrinks.
        if (begin > covered)
            return false;
        covered = std::max(covered, end);
    }
    return covered >= d.total;
}

std::optional<std::vector<uint8_t>> Reassembly::add(const ip::Ipv4& fragment, int64_t nowMs) {
    const uint8_t* h = fragment.data;
    const uint16_t field = static_cast<uint16_t>(h[6] << 8 | h[7]);
    // The low 13 bits count units of 8 bytes: a field of 0x20b9 means more fragments follow and an
    // offset of 185 * 8 = 1480.
    const size_t offset = static_cast<size_t>(field & 0x1fff) * 8;
    const bool more = (field & 0x2000) != 0;
    const size_t length = fragment.payloadLength();
    const uint16_t id = static_cast<uint16_t>(h[4] << 8 | h[5]);
    const Key key{fragment.source, fragment.destination, id, fragment.protocol};

    auto it = m_pending.find(key);
    if (it == m_pending.end()) {
        // At the limit only new datagrams are refused; those already pending can still complete.
        if (m_pending.size() >= kMaxDatagrams)
            return std::nullopt;
        it = m_pending.emplace(key, Datagram{}).first;
        it->second.started = nowMs;
    }
    Datagram& d = it->second;
    const size_t end = offset + length;
    // Larger than any IPv4 datagram, or a middle piece not a multiple of 8: not a real datagram.
    if (end + fragment.headerLength > 65535 || (more && length % 8 != 0) ||
        (d.total != 0 && end > d.total) || (!more && d.total != 0 && end != d.total)) {
        // One contradictory fragment discards everything collected for the datagram, including
        // when it disagrees with an end already known.
        m_pending.erase(it);
        return std::nullopt;
    }
    if (!more)
        d.total = end;
    if (offset == 0)
        d.header.assign(h, h + fragment.headerLength);
    if (d.payload.size() < end)
        d.payload.resize(end);
    // Where fragments overlap, the bytes that came last win.
    std::memcpy(d.payload.data() + offset, fragment.payload(), length);
    d.pieces.emplace_back(offset, end);
    if (!complete(d))
        return std::nullopt;

    std::vector<uint8_t> whole = std::move(d.header);
    whole.insert(whole.end(), d.payload.begin(), d.payload.begin() + static_cast<long>(d.total));
    // `d` refers into this entry, so header and payload must be taken out before the erase.
    m_pending.erase(it);
    const size_t total = whole.size();
    whole[2] = static_cast<uint8_t>(total >> 8);
    whole[3] = static_cast<uint8_t>(total);
    whole[6] = 0;
    whole[7] = 0;
    // The checksum field is part of the summed header and has to be zero while the sum is made.
    whole[10] = 0;
    whole[11] = 0;
    // The low nibble counts 32-bit words: 5 means 20 bytes, more when there are options.
    const size_t headerLength = static_cast<size_t>(whole[0] & 0x0f) * 4;
    const uint16_t sum = checksum::finish(checksum::add(whole.data(), headerLength));
    whole[10] = static_cast<uint8_t>(sum >> 8);
    whole[11] = static_cast<uint8_t>(sum);
    return whole;
}

void Reassembly::expire(int64_t nowMs) {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Age counts from the first fragment to arrive; later ones do not extend it.
        if (nowMs - it->second.started >= kTimeoutMs)
            it = m_pending.erase(it);
        else
            ++it;
    }
}

}  // namespace tundra::engine
