#pragma once
// Steps shared by the tree's maintenance files.
#include "browse/nb_browse_tree.h"

#include <cstddef>

namespace nbtree {

// Sign of a against b ignoring ASCII letter case.
int compare_names(const char* a, const char* b);

// Adds or removes one type bit on a network; true when the mask changed.
bool types_add(const nb_browse_network* root, nb_interface_browse_types* types, uint32_t network, uint32_t bit);
bool types_remove(const nb_browse_network* root, nb_interface_browse_types* types, uint32_t network, uint32_t bit);

void report(const nb_browse_network* root, uint32_t type, void* node, int change);
void set_flag(int* changed);

// Find or create; *created tells which.
zup_error_t get_device(nb_browse_network* root, const char* name, nb_browse_device** device, bool* created);
zup_error_t get_channel(nb_browse_device* device, uint16_t id, const orvik_formats* formats,
                        nb_browse_channel** channel, bool* created);
zup_error_t get_label(nb_browse_channel* channel, const char* name, nb_browse_label** label, bool* created);

nb_browse_device* find_device(const nb_browse_network* root, const char* name);

// Remove the node when it is empty (reported, then freed); true when it was removed.
bool remove_device_if_empty(nb_browse_device* device);
bool remove_channel_if_empty(nb_browse_channel* channel);
void remove_label(nb_browse_label* label);

void copy_name(char* destination, size_t size, const char* source);
void free_device(nb_browse_device* device);

} // namespace nbtree
