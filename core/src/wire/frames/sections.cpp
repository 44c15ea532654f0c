#include "tarnwick/wire/frames/sections.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tarnwick::wire {
namespace {

// The block's words in place; the mapped views are page aligned, so every
// word is naturally aligned. Loads take a const block: std::atomic_ref needs
// a mutable object, and a load never writes.
template <typename T>
std::atomic_ref<T> word_at(const uint8_t* block, uint32_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<uint8_t*>(block) + offset));
}

constexpr uint32_t TIER_AT = offsetof(ControlBlock, device_tier);
constexpr uint32_t NAME_BYTES_AT = offsetof(ControlBlock, device_name_bytes);
constexpr uint32_t NAME_AT = offsetof(ControlBlock, device_name);

}  // namespace

uint64_t load_control_word(const uint8_t* block, ControlWord word) {
    return word_at<uint64_t>(block, uint32_t(word)).load(std::memory_order_acquire);
}

void store_control_word(uint8_t* block, ControlWord word, uint64_t value) {
    word_at<uint64_t>(block, uint32_t(word)).store(value, std::memory_order_release);
}

uint64_t add_control_word(uint8_t* block, ControlWord word, uint64_t value) {
    return word_at<uint64_t>(block, uint32_t(word)).fetch_add(value, std::memory_order_acq_rel) + value;
}

void write_control_block(uint8_t* block, const ControlBlock& value) { std::memcpy(block, &value, sizeof value); }

ControlBlock copy_control_block(const uint8_t* block) {
    ControlBlock copy;
    std::memcpy(&copy, block, sizeof copy);
    return copy;
}

void publish_device_report(uint8_t* block, int32_t tier, std::string_view name, uint64_t budget) {
    const uint32_t length = uint32_t(std::min<size_t>(name.size(), DEVICE_NAME_MAX_BYTES));
    std::memset(block + NAME_AT, 0, sizeof(ControlBlock::device_name));
    std::memcpy(block + NAME_AT, name.data(), length);
    word_at<uint32_t>(block, NAME_BYTES_AT).store(length, std::memory_order_relaxed);
    store_control_word(block, ControlWord::Device_Budget, budget);
    word_at<int32_t>(block, TIER_AT).store(tier, std::memory_order_release);
}

int32_t load_device_tier(const uint8_t* block) {
    return word_at<int32_t>(block, TIER_AT).load(std::memory_order_acquire);
}

DeviceReport load_device_report(const uint8_t* block) {
    DeviceReport report;
    report.tier = load_device_tier(block);
    if (report.tier == DEVICE_TIER_NONE) return report;
    const uint32_t length =
        std::min(word_at<uint32_t>(block, NAME_BYTES_AT).load(std::memory_order_relaxed), DEVICE_NAME_MAX_BYTES);
    report.name.assign(reinterpret_cast<const char*>(block + NAME_AT), length);
    report.budget = load_control_word(block, ControlWord::Device_Budget);
    return report;
}

void store_landscape_trailer(uint8_t* pixels, uint64_t picture_bytes, const LandscapeTrailer& trailer) {
    std::memcpy(pixels + landscape_trailer_offset(picture_bytes), &trailer, sizeof trailer);
}

LandscapeTrailer load_landscape_trailer(const uint8_t* pixels, uint64_t picture_bytes) {
    LandscapeTrailer trailer;
    std::memcpy(&trailer, pixels + landscape_trailer_offset(picture_bytes), sizeof trailer);
    return trailer;
}

}  // namespace tarnwick::wire
