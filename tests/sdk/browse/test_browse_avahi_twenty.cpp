// Twenty advertisements of each of the six service types, published by the far daemon, some
// with records the browse refuses: the browse tree agrees with what avahi-browse resolves on the
// near side, for every record the browse accepts, and holds none of the refused ones.
#include "AvahiBrowse.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <set>

namespace {

using browsetest::BrowseAvahi;

struct Advertisement {
    std::string name;
    int port;
    std::vector<std::string> txt;
    bool accepted;
};

struct ServiceType {
    uint32_t mask;
    const char* type; // as avahi-browse and the service files name it
    std::vector<Advertisement> advertisements;
};

std::string two(int i)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", i);
    return text;
}

std::string deviceId(int i)
{
    return "id=001dc1fffe0a00" + two(i);
}

// Advertisements 1 to 15 are sound; 16 to 20 break a rule each, except that media channel 20 only
// advertises more encodings than a format set holds and keeps those that fit. Media devices and
// safe- and upgrade-mode devices are never refused: theirs only lose fields.
std::vector<ServiceType> serviceTypes()
{
    std::vector<ServiceType> types = {{0x01, "_netaudio-arc._udp", {}}, {0x02, "_netaudio-chan._udp", {}},
                                      {0x04, "_netaudio-cmc._udp", {}}, {0x08, "_orvik-safe._udp", {}},
                                      {0x10, "_orvik-upgr._udp", {}},   {0x20, "_netaudio-via._tcp", {}}};
    for (int i = 1; i <= 20; ++i) {
        const std::string n = two(i);
        const bool sound = i <= 15;
        // Media device: keys compare exactly, so "Router_Info" is no router info.
        types[0].advertisements.push_back(
            {"Arc-" + n, 4440,
             sound ? std::vector<std::string>{"router_info=Rack " + n, "crcp_vers=1.2." + std::to_string(i)}
                   : std::vector<std::string>{"Router_Info=Rack " + n, "note=unread"},
             true});
        // Media channels 1 to 12, labels of channels 1 to 3, four refused records, and a channel with
        // ten encodings besides PCM.
        const std::vector<std::string> sound_channel = {"id=" + std::to_string(i), "rate=48000", "enc=24 32 100",
                                                        "default"};
        const std::vector<std::vector<std::string>> refused_channels = {
            {"id=16", "rate=48000", "enc=24", "default"}, // the name has no '@'
            {"rate=48000", "enc=24", "default"},          // no id
            {"id=18", "enc=24", "default"},               // no rate
            {"id=19", "rate=48000", "enc=", "default"},   // empty encodings
        };
        if (i <= 12)
            types[1].advertisements.push_back({"C" + n + "@Chans", 4321, sound_channel, true});
        else if (i <= 15)
            types[1].advertisements.push_back(
                {"L" + n + "@Chans", 4321, {"id=" + std::to_string(i - 12), "rate=48000", "enc=24 32 100"}, true});
        else if (i < 20)
            types[1].advertisements.push_back(
                {i == 16 ? "C16-Chans" : "C" + n + "@Chans", 4321, refused_channels[i - 16], false});
        else
            types[1].advertisements.push_back(
                {"C20@Chans",
                 4321,
                 {"id=20", "rate=48000", "enc=110 109 108 107 106 105 104 103 102 101 24", "default"},
                 true});
        // Conmon devices.
        const std::vector<std::vector<std::string>> refused_conmon = {
            {"id=001dc1fffe0a016", "process=1"},                      // 15 digits
            {"id=001dc1fffe0a0z17", "process=1"},                     // not hexadecimal
            {deviceId(i)},                                            // no process
            {deviceId(i), "process=1", "vba=239.1.2"},                // three numbers
            {deviceId(i), "process=1", "vid=0011", "vba=239.1.2.20"}, // short vendor id
        };
        if (sound) {
            std::vector<std::string> txt = {deviceId(i), "process=" + std::to_string(i)};
            if (i % 2)
                txt.push_back("vba=239.1.2." + std::to_string(i));
            types[2].advertisements.push_back({"Cmc-" + n, 8800, txt, true});
        } else {
            types[2].advertisements.push_back({"Cmc-" + n, 8800, refused_conmon[i - 16], false});
        }
        // Safe and upgrade mode: missing keys leave zeros.
        for (int t : {3, 4}) {
            const std::string key = t == 3 ? "safe=" : "upgr=";
            const std::string prefix = t == 3 ? "Safe-" : "Upgr-";
            std::vector<std::string> txt;
            if (sound)
                txt = {deviceId(i), "process=" + std::to_string(i), key + std::to_string(i)};
            else if (i == 16)
                txt = {"process=16", key + "16"};
            else if (i == 17)
                txt = {deviceId(i), key + "17"};
            else if (i == 18)
                txt = {deviceId(i), "process=18"};
            types[t].advertisements.push_back({prefix + n, 8700, txt, true});
        }
        // Via devices, over TCP.
        const std::vector<std::vector<std::string>> refused_via = {
            {"id=001dc1fffe0a0016", "process=1"},                                    // no versions
            {deviceId(i), "vers_min=1.0.0", "vers_curr=1.2.0"},                      // no process
            {deviceId(i), "process=1", "vers_curr=1.2.0"},                           // no minimum
            {deviceId(i), "process=1", "vers_min=1.0.0", "vers_curr=x"},             // unreadable
            {"id=001dc1fffe0a20", "process=1", "vers_min=1.0.0", "vers_curr=1.2.0"}, // short id
        };
        if (sound)
            types[5].advertisements.push_back(
                {"Via-" + n,
                 9000 + i,
                 {deviceId(i), "process=" + std::to_string(i), "vers_min=1.0.0", "vers_curr=1.2." + std::to_string(i)},
                 true});
        else
            types[5].advertisements.push_back({"Via-" + n, 9000 + i, refused_via[i - 16], false});
    }
    return types;
}

// ---- What avahi-browse resolved ----

struct Resolved {
    int port = 0;
    std::map<std::string, std::string> txt; // key -> value; a key without "=" has the value "(none)"
};

// The quoted TXT strings of a parsable line: "a=b" "c" ...
std::map<std::string, std::string> txtStrings(const std::string& field)
{
    std::map<std::string, std::string> txt;
    for (size_t at = field.find('"'); at != std::string::npos; at = field.find('"', at)) {
        const size_t end = field.find('"', at + 1);
        if (end == std::string::npos)
            break;
        const std::string entry = field.substr(at + 1, end - at - 1);
        const size_t equals = entry.find('=');
        if (equals == std::string::npos)
            txt[entry] = "(none)";
        else
            txt[entry.substr(0, equals)] = entry.substr(equals + 1);
        at = end + 1;
    }
    return txt;
}

// A DNS label as avahi-browse -p writes it: "\064" for "@", "\." for ".".
std::string unescaped(const std::string& label)
{
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '\\' || i + 1 == label.size()) {
            out += label[i];
        } else if (i + 3 < label.size() && std::isdigit(static_cast<unsigned char>(label[i + 1]))) {
            out += static_cast<char>(std::stoi(label.substr(i + 1, 3)));
            i += 3;
        } else {
            out += label[++i];
        }
    }
    return out;
}

// The "=" lines of avahi-browse -rpt: =;interface;protocol;name;type;domain;host;address;port;txt
std::map<std::string, Resolved> resolvedByAvahi(const std::string& output)
{
    std::map<std::string, Resolved> found;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> fields;
        size_t from = 0;
        for (int f = 0; f < 9; ++f) {
            const size_t semicolon = line.find(';', from);
            if (semicolon == std::string::npos)
                break;
            fields.push_back(line.substr(from, semicolon - from));
            from = semicolon + 1;
        }
        if (fields.size() != 9 || fields[0] != "=")
            continue;
        Resolved resolved;
        resolved.port = std::atoi(fields[8].c_str());
        resolved.txt = txtStrings(line.substr(from));
        found[unescaped(fields[3])] = resolved;
    }
    return found;
}

std::string valueOr(const Resolved& resolved, const std::string& key, const std::string& otherwise)
{
    const auto it = resolved.txt.find(key);
    return it == resolved.txt.end() ? otherwise : it->second;
}

std::string formatsText(const orvik_formats* formats)
{
    std::string text = "rate=" + std::to_string(orvik_formats_get_samplerate(formats)) +
                       " native=" + std::to_string(orvik_formats_get_native_encoding(formats)) +
                       " pcm=" + std::to_string(orvik_formats_get_native_pcm(formats)) +
                       " map=" + std::to_string(orvik_formats_get_pcm_map(formats)) + " other=";
    for (uint16_t e = 0; e < orvik_formats_num_non_pcm_encodings(formats); ++e)
        text += std::to_string(orvik_formats_non_pcm_encoding_at_index(formats, e)) + ",";
    return text;
}

// The format set of a channel record's "rate" and "enc" texts.
// The encodings that fit, in the advertised order.
std::string formatsOf(const std::string& rate, const std::string& encodings)
{
    orvik_formats formats{};
    formats.samplerate = static_cast<uint32_t>(std::stoul(rate));
    for (size_t at = 0; at < encodings.size();) {
        size_t end = encodings.find(' ', at);
        if (end == std::string::npos)
            end = encodings.size();
        (void)orvik_formats_add_encoding(&formats, static_cast<uint16_t>(std::stoul(encodings.substr(at, end - at))));
        at = end + 1;
    }
    return formatsText(&formats);
}

// What the tree should hold for a record the browse accepts, read off avahi's resolve: the
// texts the records carry, and zeros for what they leave out.
std::string expectedFromAvahi(uint32_t mask, const Resolved& r)
{
    const std::string id = valueOr(r, "id", "0000000000000000") + ":" + valueOr(r, "process", "0");
    switch (mask) {
    case 0x01:
        return "router_info='" + valueOr(r, "router_info", "") + "' crcp=" + valueOr(r, "crcp_vers", "0.0.0");
    case 0x02:
        if (r.txt.count("default"))
            return "channel id=" + valueOr(r, "id", "") + " " +
                   formatsOf(valueOr(r, "rate", "0"), valueOr(r, "enc", ""));
        return "label of id=" + valueOr(r, "id", "");
    case 0x04:
        return "id=" + id + " vba=" + valueOr(r, "vba", "0.0.0.0");
    case 0x08:
        return "id=" + id + " version=" + valueOr(r, "safe", "0");
    case 0x10:
        return "id=" + id + " version=" + valueOr(r, "upgr", "0");
    default:
        return "port=" + std::to_string(r.port) + " id=" + id + " min=" + valueOr(r, "vers_min", "") +
               " curr=" + valueOr(r, "vers_curr", "");
    }
}

// ---- What the tree holds ----

std::string versionText(const orvik_version* v)
{
    return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->bugfix);
}

std::string idText(const orvik_instance_id* id)
{
    char text[ORVIK_INSTANCE_ID_STRING_SIZE];
    return orvik_instance_id_to_string(id, text);
}

std::string addressText(uint32_t network_order)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&network_order);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// Instance name -> text, for the records of one type seen on network 0. The fields themselves
// where a getter answers only for a complete record.
std::map<std::string, std::string> heldByTree(const nb_browse_network* root, uint32_t mask)
{
    std::map<std::string, std::string> held;
    for (uint32_t d = 0; d < nb_browse_network_get_num_devices(root); ++d) {
        const nb_browse_device* device = nb_browse_network_device_at_index(root, d);
        const std::string name = nb_browse_device_get_name(device);
        if (mask == 0x02) {
            for (uint32_t c = 0; c < nb_browse_device_get_num_channels(device); ++c) {
                const nb_browse_channel* channel = nb_browse_device_channel_at_index(device, c);
                const std::string id = std::to_string(nb_browse_channel_get_id(channel));
                if (nb_browse_channel_get_browse_types_on_network(channel, 0) & mask)
                    held[std::string(nb_browse_channel_get_canonical_name(channel)) + "@" + name] =
                        "channel id=" + id + " " + formatsText(nb_browse_channel_get_formats(channel));
                for (uint32_t l = 0; l < nb_browse_channel_get_num_labels(channel); ++l) {
                    const nb_browse_label* label = nb_browse_channel_label_at_index(channel, l);
                    if (nb_browse_label_get_browse_types_on_network(label, 0) & mask)
                        held[std::string(nb_browse_label_get_name(label)) + "@" + name] = "label of id=" + id;
                }
            }
            continue;
        }
        if (!(nb_browse_device_get_browse_types_on_network(device, 0) & mask))
            continue;
        switch (mask) {
        case 0x01:
            held[name] = "router_info='" + std::string(nb_browse_device_get_router_info(device)) +
                         "' crcp=" + versionText(nb_browse_device_get_crcp_version(device));
            break;
        case 0x04:
            held[name] = "id=" + idText(nb_browse_device_get_instance_id(device)) +
                         " vba=" + addressText(nb_browse_device_get_vendor_broadcast_address(device));
            break;
        case 0x08:
            held[name] = "id=" + idText(&device->safe_mode_instance_id) +
                         " version=" + std::to_string(nb_browse_device_get_safe_mode_version(device));
            break;
        case 0x10:
            held[name] = "id=" + idText(&device->upgrade_mode_instance_id) +
                         " version=" + std::to_string(nb_browse_device_get_upgrade_mode_version(device));
            break;
        default:
            held[name] = "port=" + std::to_string(nb_browse_device_get_via_port(device)) +
                         " id=" + idText(&device->via_instance_id) +
                         " min=" + versionText(nb_browse_device_get_via_min_version(device)) +
                         " curr=" + versionText(nb_browse_device_get_via_curr_version(device));
        }
    }
    return held;
}

class BrowseAvahiTwenty : public BrowseAvahi {
protected:
    void addFarServices() override
    {
        for (const ServiceType& type : types_)
            for (const Advertisement& a : type.advertisements)
                ASSERT_TRUE(far_.addStaticService(a.name, type.type, a.port, a.txt));
    }

    size_t accepted() const
    {
        size_t n = 0;
        for (const ServiceType& type : types_)
            for (const Advertisement& a : type.advertisements)
                n += a.accepted ? 1 : 0;
        return n;
    }

    size_t held() const
    {
        size_t n = 0;
        for (const ServiceType& type : types_)
            n += heldByTree(nb_browse_get_network(browse_), type.mask).size();
        return n;
    }

    const std::vector<ServiceType> types_ = serviceTypes();
};

TEST_F(BrowseAvahiTwenty, TreeAgreesWithAvahiBrowseForTheAcceptedRecords)
{
    startBrowse(0x3F);
    EXPECT_TRUE(runUntil([&]() { return held() >= accepted(); }, 60000))
        << held() << " of " << accepted() << " records in the tree";

    // Every record as the near daemon resolves it.
    std::vector<std::map<std::string, Resolved>> avahi;
    for (const ServiceType& type : types_) {
        const testsupport::ProcessResult browsed =
            testsupport::runProcess(near_.withBus({"avahi-browse", "-rpt", type.type}), {}, 30000);
        ASSERT_EQ(0, browsed.exitCode) << type.type << ": " << browsed.err;
        avahi.push_back(resolvedByAvahi(browsed.out));
        EXPECT_EQ(type.advertisements.size(), avahi.back().size()) << type.type << ":\n" << browsed.out;
    }
    // The browse has heard of them all too once it has nothing left to read or resolve.
    EXPECT_TRUE(runUntil([&]() { return idle_; }, 20000, 300));

    for (size_t t = 0; t < types_.size(); ++t) {
        const ServiceType& type = types_[t];
        SCOPED_TRACE(type.type);
        std::map<std::string, std::string> expected;
        for (const Advertisement& a : type.advertisements) {
            const auto it = avahi[t].find(a.name);
            if (it == avahi[t].end()) {
                ADD_FAILURE() << a.name << " not resolved by avahi-browse";
                continue;
            }
            EXPECT_EQ(a.port, it->second.port) << a.name;
            if (a.accepted)
                expected[a.name] = expectedFromAvahi(type.mask, it->second);
        }
        EXPECT_EQ(expected, heldByTree(nb_browse_get_network(browse_), type.mask));
    }
    // No refused record is a pass error.
    EXPECT_TRUE(passErrors_.empty());
}

} // namespace
