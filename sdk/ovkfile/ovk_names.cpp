// Device codes, part ids and their names; printing a file object.
#include "ovkfile/ovk_private.h"

#include <cctype>
#include <cstring>

namespace {

// The index is the device code, so the three device tables must stay in step: code 11 is "tevel"
// here, "Orvik-HY" among the friendly names, and either of two model ids in the last table. The
// closing null ends the search in ovk_id_from_string.
const char* const devcode_names[] = {"unknown",  "qcm",  "qlm",    "slk",     "kcd",      "mrlw", "prtn", "qrt",
                                     "qrt6",     "slk2", "pavane", "tevel",   "pavane4",  "qrt2", "kcd2", "orvikhc",
                                     "slk2lx75", "kao1", "kao2",   "pavanex", "pavane4x", nullptr};

const char* const k_device_friendly_names[] = {
    "Unknown",        "QCM",       "QLM",    "Selkie",   "KCard",    "Marlow", "PCIe",    "QRT",
    "QRT6",           "Selkie-II", "Pavane", "Orvik-HY", "Pavane4",  "QRT2",   "KCard-2", "OrvikHC",
    "Selkie-II-LX75", "KAO1",      "KAO2",   "PavaneX",  "Pavane4X", nullptr};

// Two NUL-padded model ids per device code; an empty text is the all-zero slot.
const char* const k_device_id_names[OVK_DEVCODE_COUNT][2] = {
    {"Unknown", ""}, {"QCM", ""},     {"QLM", ""},     {"Slky", ""},    {"KCard", ""},    {"Marlow", ""},
    {"PCIe", ""},    {"QRT", ""},     {"QRT6", ""},    {"Slky2", ""},   {"Pavane", ""},   {"Orvik-HY", "Tevel"},
    {"Pavane4", ""}, {"QRT2", ""},    {"KCard-2", ""}, {"OrvikHC", ""}, {"Slk2LX75", ""}, {"KAO1", ""},
    {"KAO2", ""},    {"PavaneX", ""}, {"Pavane4X", ""}};

// Indexed by part id, so "image" is 1 and inserting a text shifts every id after it.
// ovk_part_id_to_name also reads the entry at OVK_PART_ID_COUNT, which must therefore exist.
const char* const part_id_names[] = {"all",       "image",     "fpga", "cap",         "config",  "_temp",
                                     "boot",      "fpga96",    "_psk", "cap1",        "env",     "user",
                                     "fpgar3",    "safe",      "capu", "flashlayout", "board",   "_reserved",
                                     "qrt2_manf", "switchphy", "data", "datau",       "unknown", nullptr};

// Compares whole slots, not C texts, because a name that fills its slot has no terminator. "QRT"
// does not match an id holding "QRT6": the fourth byte is 0 on one side and '6' on the other. The
// name must not be longer than OVK_ID_SIZE, as the copy takes its full length.
bool slotHolds(const char* name, const uint8_t* id)
{
    uint8_t slot[OVK_ID_SIZE] = {};
    std::memcpy(slot, name, std::strlen(name));
    return std::memcmp(slot, id, OVK_ID_SIZE) == 0;
}

void printIdText(const uint8_t* id)
{
    char hex[2 * OVK_ID_SIZE + 1];
    ovk_dump_mfgc_id(hex, id);
    std::printf("%s ('", hex);
    // The id may lack a terminator, so it is printed byte by byte; a dot stands for each
    // unprintable byte and keeps the width constant.
    for (size_t i = 0; i < OVK_ID_SIZE; ++i)
        std::putchar(std::isprint(id[i]) ? id[i] : '.');
    std::printf("')\n");
}

} // namespace

uint32_t ovk_dev_id_to_devcode(const uint8_t* model_id)
{
    if (!model_id)
        return 0;
    // The first code with either id wins. A null or unlisted id gives 0, the same answer as the
    // "Unknown" entry, so callers cannot tell these cases apart.
    for (uint32_t code = 0; code < OVK_DEVCODE_COUNT; ++code) {
        if (slotHolds(k_device_id_names[code][0], model_id) || slotHolds(k_device_id_names[code][1], model_id))
            return code;
    }
    return 0;
}

const char* ovk_devcode_to_name(uint32_t device_code)
{
    return devcode_names[device_code < OVK_DEVCODE_COUNT ? device_code : 0];
}

const char* ovk_devcode_to_friendly_name(uint32_t device_code)
{
    return k_device_friendly_names[device_code < OVK_DEVCODE_COUNT ? device_code : 0];
}

// The match is exact and case-sensitive, and the position found is the id: "pavane" in
// devcode_names gives 10. The table must end with a null pointer.
uint32_t ovk_id_from_string(const char* text, const char* const* table, uint32_t fallback)
{
    if (!text || !table)
        return fallback;
    for (uint32_t i = 0; table[i]; ++i) {
        if (std::strcmp(table[i], text) == 0)
            return i;
    }
    return fallback;
}

uint32_t ovk_name_to_devcode(const char* name)
{
    return ovk_id_from_string(name, devcode_names, 0);
}

// Never returns null: an id past the valid range takes the table's extra entry.
const char* ovk_part_id_to_name(uint32_t part_id)
{
    return part_id_names[part_id < OVK_PART_ID_COUNT ? part_id : OVK_PART_ID_COUNT];
}

// An unlisted name gives OVK_PART_ID_COUNT rather than 0, because 0 is a real id here ("all").
uint32_t ovk_part_name_to_id(const char* name)
{
    const uint32_t id = ovk_id_from_string(name, part_id_names, OVK_PART_ID_COUNT);
    return id;
}

void orvik_version8888_expand(uint32_t version, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d)
{
    *a = static_cast<uint8_t>(version >> 24);
    *b = static_cast<uint8_t>(version >> 16);
    *c = static_cast<uint8_t>(version >> 8);
    *d = static_cast<uint8_t>(version);
}

// The buffer needs 2 * OVK_ID_SIZE + 1 characters. Each step writes two digits and a terminator,
// which the next step overwrites, so the last one closes the text. The result counts the digits
// without the terminator.
int ovk_dump_mfgc_id(char* text, const uint8_t* id)
{
    int written = 0;
    for (size_t i = 0; i < OVK_ID_SIZE; ++i)
        written += std::snprintf(text + written, 3, "%02x", id[i]);
    return written;
}

void ovk_dump(const ovk_file* file)
{
    if (!file)
        return;
    std::printf("num parts %d\n", static_cast<int>(ovk_count_parts(file)));
    std::printf("num models %d\n", static_cast<int>(ovk_count_models(file)));
    if (const ovk_header* header = file->header) {
        std::printf("device_code: %s (0x%x)\n", ovk_devcode_to_name(header->device_code), header->device_code);
        std::printf("product_version: 0x%08x\n", header->product_version);
        std::printf("mfgc_id: ");
        printIdText(header->mfgc_id);
        std::printf("\n");
        std::printf("ovk file version: %d.%d\n", static_cast<int>(header->version),
                    static_cast<int>(header->version_minor));
        std::printf("checksum: 0x%x\n", header->checksum);
        std::printf("header_checksum: 0x%x\n\n", header->header_checksum);
    }
    for (const ovk_part_descriptor* part = file->parts; part; part = part->next) {
        uint8_t a = 0, b = 0, c = 0, d = 0;
        // The highest byte comes first: 0x01020304 is printed as 1.2.3.4.
        orvik_version8888_expand(part->release_version, &a, &b, &c, &d);
        std::printf("part_id: %s (0x%x)\n", ovk_part_id_to_name(part->part_id), part->part_id);
        std::printf("release_version: %u.%u.%u.%u\n", a, b, c, d);
        std::printf("part_seq_num: %d\n", static_cast<int>(part->seq_num));
        std::printf("offset: %d\n", static_cast<int>(part->offset));
        std::printf("size: %d\n\n", static_cast<int>(part->size));
    }
    for (const ovk_model_descriptor* model = file->models; model; model = model->next) {
        std::printf("model_id: ");
        printIdText(model->model_id);
        std::printf("part_mask: 0x%x", model->part_mask);
        if (model->part_mask) {
            std::printf(" (");
            bool first = true;
            // Each set bit stands for a part's sequence number, not its part id. A mask of 0x5
            // looks up the parts numbered 0 and 2 and prints each as bit/name, with "unknown"
            // where the file has no such part.
            for (uint32_t bit = 0; bit < 32; ++bit) {
                if (!(model->part_mask & (1u << bit)))
                    continue;
                const ovk_part_descriptor* part = ovk_find_part(file, bit);
                std::printf("%s%d/%s", first ? "" : ", ", static_cast<int>(bit),
                            part ? ovk_part_id_to_name(part->part_id) : "unknown");
                first = false;
            }
            std::printf(")");
        }
        std::printf("\n\n");
    }
}
