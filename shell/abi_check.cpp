// Pins the x86-64 layout of every CLAP record the plug-in exchanges with a
// host, so a header mistake breaks the build rather than a host session.
#include <clap/clap.h>

#include <cstddef>

// sizeof includes tail padding, so this catches a field added, dropped or widened once the change
// outgrows that padding. Swapping two pointers leaves the size alone, which is why the offsets are
// pinned as well. On failure the compiler prints the type name, which #T turns into a string.
#define ZOR_SIZE(T, n) static_assert(sizeof(T) == (n), #T)
// The three string pieces join into one message, so a moved field fails as "clap_version_t.minor".
// offsetof sees position and nothing else: a function pointer whose parameters change keeps its
// offset and passes.
#define ZOR_AT(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f)

// The numbers below count 8 bytes for a pointer, aligned to 8. On a 32-bit target many of them
// would fail together, and this line names the reason first.
static_assert(sizeof(void*) == 8, "x86-64 layout assumed");

ZOR_SIZE(clap_version_t, 12);
ZOR_AT(clap_version_t, minor, 4);
ZOR_AT(clap_version_t, revision, 8);

// The version takes 12 bytes and the pointer after it needs 8-byte alignment, so 4 bytes of
// padding put init at 16. Three pointers from there end at 40.
ZOR_SIZE(clap_plugin_entry_t, 40);
ZOR_AT(clap_plugin_entry_t, init, 16);
ZOR_AT(clap_plugin_entry_t, deinit, 24);
ZOR_AT(clap_plugin_entry_t, get_factory, 32);

ZOR_SIZE(clap_plugin_factory_t, 24);
ZOR_AT(clap_plugin_factory_t, get_plugin_descriptor, 8);
ZOR_AT(clap_plugin_factory_t, create_plugin, 16);

// The same 12 + 4 start as the entry record, then nine pointers: 16 + 9 * 8 = 88. Eight of them
// are plain strings, so two swapped declarations would still compile in code that sets them by
// name; the offsets catch it.
ZOR_SIZE(clap_plugin_descriptor_t, 88);
ZOR_AT(clap_plugin_descriptor_t, id, 16);
ZOR_AT(clap_plugin_descriptor_t, name, 24);
ZOR_AT(clap_plugin_descriptor_t, vendor, 32);
ZOR_AT(clap_plugin_descriptor_t, url, 40);
ZOR_AT(clap_plugin_descriptor_t, manual_url, 48);
ZOR_AT(clap_plugin_descriptor_t, support_url, 56);
ZOR_AT(clap_plugin_descriptor_t, version, 64);
ZOR_AT(clap_plugin_descriptor_t, description, 72);
ZOR_AT(clap_plugin_descriptor_t, features, 80);

// Twelve pointers without padding, 12 * 8 = 96. The first, desc, has no pin of its own: the other
// eleven start at 8, which leaves it bytes 0 to 7.
ZOR_SIZE(clap_plugin_t, 96);
ZOR_AT(clap_plugin_t, plugin_data, 8);
ZOR_AT(clap_plugin_t, init, 16);
ZOR_AT(clap_plugin_t, destroy, 24);
ZOR_AT(clap_plugin_t, activate, 32);
ZOR_AT(clap_plugin_t, deactivate, 40);
ZOR_AT(clap_plugin_t, start_processing, 48);
ZOR_AT(clap_plugin_t, stop_processing, 56);
ZOR_AT(clap_plugin_t, reset, 64);
ZOR_AT(clap_plugin_t, process, 72);
ZOR_AT(clap_plugin_t, get_extension, 80);
ZOR_AT(clap_plugin_t, on_main_thread, 88);

ZOR_SIZE(clap_host_t, 88);
ZOR_AT(clap_host_t, host_data, 16);
ZOR_AT(clap_host_t, name, 24);
ZOR_AT(clap_host_t, vendor, 32);
ZOR_AT(clap_host_t, url, 40);
ZOR_AT(clap_host_t, version, 48);
ZOR_AT(clap_host_t, get_extension, 56);
ZOR_AT(clap_host_t, request_restart, 64);
ZOR_AT(clap_host_t, request_process, 72);
ZOR_AT(clap_host_t, request_callback, 80);

// 4 + 4 + 2 + 2 + 4 = 16 without a gap. The event records below begin with this header, so their
// own fields start at 16 and a change here would shift them.
ZOR_SIZE(clap_event_header_t, 16);
ZOR_AT(clap_event_header_t, time, 4);
ZOR_AT(clap_event_header_t, space_id, 8);
ZOR_AT(clap_event_header_t, type, 10);
ZOR_AT(clap_event_header_t, flags, 12);

// Two gaps: param_id ends at 20 but the cookie pointer waits for 24, and key ends at 42 but the
// double waits for 48.
ZOR_SIZE(clap_event_param_value_t, 56);
ZOR_AT(clap_event_param_value_t, param_id, 16);
ZOR_AT(clap_event_param_value_t, cookie, 24);
ZOR_AT(clap_event_param_value_t, note_id, 32);
ZOR_AT(clap_event_param_value_t, port_index, 36);
ZOR_AT(clap_event_param_value_t, channel, 38);
ZOR_AT(clap_event_param_value_t, key, 40);
ZOR_AT(clap_event_param_value_t, value, 48);

// port_index and channel have no pin here. note_id ends at 36 and key starts at 40, which leaves
// exactly the 4 bytes those two int16_t fields need.
ZOR_SIZE(clap_event_param_mod_t, 56);
ZOR_AT(clap_event_param_mod_t, param_id, 16);
ZOR_AT(clap_event_param_mod_t, cookie, 24);
ZOR_AT(clap_event_param_mod_t, note_id, 32);
ZOR_AT(clap_event_param_mod_t, key, 40);
ZOR_AT(clap_event_param_mod_t, amount, 48);

// The widest member has 4 bytes, so the record is aligned to 4 and ends at 20 instead of being
// rounded up to 24.
ZOR_SIZE(clap_event_param_gesture_t, 20);
ZOR_AT(clap_event_param_gesture_t, param_id, 16);

// flags ends at 20 and the first 64-bit position waits for 24. The two 16-bit time signature
// fields then fill 100 to 104, a multiple of 8, so no tail padding follows.
ZOR_SIZE(clap_event_transport_t, 104);
ZOR_AT(clap_event_transport_t, flags, 16);
ZOR_AT(clap_event_transport_t, song_pos_beats, 24);
ZOR_AT(clap_event_transport_t, song_pos_seconds, 32);
ZOR_AT(clap_event_transport_t, tempo, 40);
ZOR_AT(clap_event_transport_t, tempo_inc, 48);
ZOR_AT(clap_event_transport_t, loop_start_beats, 56);
ZOR_AT(clap_event_transport_t, loop_end_beats, 64);
ZOR_AT(clap_event_transport_t, loop_start_seconds, 72);
ZOR_AT(clap_event_transport_t, loop_end_seconds, 80);
ZOR_AT(clap_event_transport_t, bar_start, 88);
ZOR_AT(clap_event_transport_t, bar_number, 96);
ZOR_AT(clap_event_transport_t, tsig_num, 100);
ZOR_AT(clap_event_transport_t, tsig_denom, 102);

ZOR_SIZE(clap_input_events_t, 24);
ZOR_AT(clap_input_events_t, size, 8);
ZOR_AT(clap_input_events_t, get, 16);
ZOR_SIZE(clap_output_events_t, 16);
ZOR_AT(clap_output_events_t, try_push, 8);

ZOR_SIZE(clap_audio_buffer_t, 32);
ZOR_AT(clap_audio_buffer_t, data64, 8);
ZOR_AT(clap_audio_buffer_t, channel_count, 16);
ZOR_AT(clap_audio_buffer_t, latency, 20);
ZOR_AT(clap_audio_buffer_t, constant_mask, 24);

// frames_count is followed by 4 bytes of padding before the transport pointer, while the two port
// counts sit side by side at 40 and 44 and need none.
ZOR_SIZE(clap_process_t, 64);
ZOR_AT(clap_process_t, frames_count, 8);
ZOR_AT(clap_process_t, transport, 16);
ZOR_AT(clap_process_t, audio_inputs, 24);
ZOR_AT(clap_process_t, audio_outputs, 32);
ZOR_AT(clap_process_t, audio_inputs_count, 40);
ZOR_AT(clap_process_t, audio_outputs_count, 44);
ZOR_AT(clap_process_t, in_events, 48);
ZOR_AT(clap_process_t, out_events, 56);

ZOR_SIZE(clap_istream_t, 16);
ZOR_AT(clap_istream_t, read, 8);
ZOR_SIZE(clap_ostream_t, 16);
ZOR_AT(clap_ostream_t, write, 8);

// The texts are stored inside the record, so the offsets depend on the two size constants: 16 +
// 256 = 272 for module, 272 + 1024 = 1296 for min_value, and three doubles end at 1320.
ZOR_SIZE(clap_param_info_t, 1320);
ZOR_AT(clap_param_info_t, flags, 4);
ZOR_AT(clap_param_info_t, cookie, 8);
ZOR_AT(clap_param_info_t, name, 16);
ZOR_AT(clap_param_info_t, module, 272);
ZOR_AT(clap_param_info_t, min_value, 1296);
ZOR_AT(clap_param_info_t, max_value, 1304);
ZOR_AT(clap_param_info_t, default_value, 1312);

ZOR_SIZE(clap_plugin_params_t, 48);
ZOR_AT(clap_plugin_params_t, get_info, 8);
ZOR_AT(clap_plugin_params_t, get_value, 16);
ZOR_AT(clap_plugin_params_t, value_to_text, 24);
ZOR_AT(clap_plugin_params_t, text_to_value, 32);
ZOR_AT(clap_plugin_params_t, flush, 40);
ZOR_SIZE(clap_host_params_t, 24);
ZOR_AT(clap_host_params_t, clear, 8);
ZOR_AT(clap_host_params_t, request_flush, 16);

ZOR_SIZE(clap_plugin_state_t, 16);
ZOR_AT(clap_plugin_state_t, load, 8);
ZOR_SIZE(clap_host_state_t, 8);

// A char array needs no alignment, so name follows the id at 4 and ends at 260. in_place_pair ends
// at 284, and 4 bytes of tail padding round the record up to 288.
ZOR_SIZE(clap_audio_port_info_t, 288);
ZOR_AT(clap_audio_port_info_t, name, 4);
ZOR_AT(clap_audio_port_info_t, flags, 260);
ZOR_AT(clap_audio_port_info_t, channel_count, 264);
ZOR_AT(clap_audio_port_info_t, port_type, 272);
ZOR_AT(clap_audio_port_info_t, in_place_pair, 280);
ZOR_SIZE(clap_plugin_audio_ports_t, 16);
ZOR_AT(clap_plugin_audio_ports_t, get, 8);
ZOR_SIZE(clap_host_audio_ports_t, 16);
ZOR_AT(clap_host_audio_ports_t, rescan, 8);

// The bool takes one byte and port_index waits for 4; channel_count ends at 12 and the pointer
// waits for 16.
ZOR_SIZE(clap_audio_port_configuration_request_t, 32);
ZOR_AT(clap_audio_port_configuration_request_t, port_index, 4);
ZOR_AT(clap_audio_port_configuration_request_t, channel_count, 8);
ZOR_AT(clap_audio_port_configuration_request_t, port_type, 16);
ZOR_AT(clap_audio_port_configuration_request_t, port_details, 24);
ZOR_SIZE(clap_plugin_configurable_audio_ports_t, 16);
ZOR_AT(clap_plugin_configurable_audio_ports_t, apply_configuration, 8);

ZOR_SIZE(clap_plugin_latency_t, 8);
ZOR_SIZE(clap_host_latency_t, 8);
ZOR_SIZE(clap_plugin_tail_t, 8);
ZOR_SIZE(clap_host_tail_t, 8);

ZOR_SIZE(clap_window_t, 16);
ZOR_AT(clap_window_t, x11, 8);
// The three bools take bytes 0, 1 and 2, one byte of padding follows, and the ratio starts at 4.
ZOR_SIZE(clap_gui_resize_hints_t, 12);
ZOR_AT(clap_gui_resize_hints_t, can_resize_vertically, 1);
ZOR_AT(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
ZOR_AT(clap_gui_resize_hints_t, aspect_ratio_width, 4);
ZOR_AT(clap_gui_resize_hints_t, aspect_ratio_height, 8);

ZOR_SIZE(clap_plugin_gui_t, 120);
ZOR_AT(clap_plugin_gui_t, get_preferred_api, 8);
ZOR_AT(clap_plugin_gui_t, create, 16);
ZOR_AT(clap_plugin_gui_t, destroy, 24);
ZOR_AT(clap_plugin_gui_t, set_scale, 32);
ZOR_AT(clap_plugin_gui_t, get_size, 40);
ZOR_AT(clap_plugin_gui_t, can_resize, 48);
ZOR_AT(clap_plugin_gui_t, get_resize_hints, 56);
ZOR_AT(clap_plugin_gui_t, adjust_size, 64);
ZOR_AT(clap_plugin_gui_t, set_size, 72);
ZOR_AT(clap_plugin_gui_t, set_parent, 80);
ZOR_AT(clap_plugin_gui_t, set_transient, 88);
ZOR_AT(clap_plugin_gui_t, suggest_title, 96);
ZOR_AT(clap_plugin_gui_t, show, 104);
ZOR_AT(clap_plugin_gui_t, hide, 112);
// The pin on closed together with the size fixes five pointer slots. The order of the first four
// is not checked.
ZOR_SIZE(clap_host_gui_t, 40);
ZOR_AT(clap_host_gui_t, closed, 32);

ZOR_SIZE(clap_plugin_timer_support_t, 8);
ZOR_SIZE(clap_host_timer_support_t, 16);
ZOR_AT(clap_host_timer_support_t, unregister_timer, 8);

// A newer 1.x header passes, another major version does not. An assertion without a message needs
// C++17.
static_assert(CLAP_VERSION_MAJOR == 1 && CLAP_VERSION_MINOR >= 2);
static_assert(CLAP_INVALID_ID == 0xFFFFFFFFu);
static_assert(CLAP_NAME_SIZE == 256 && CLAP_PATH_SIZE == 1024);
// Event types and statuses travel as plain integers, so a wrong number would still compile and be
// taken for a different event or status.
static_assert(CLAP_EVENT_PARAM_VALUE == 5 && CLAP_EVENT_PARAM_MOD == 6);
static_assert(CLAP_EVENT_PARAM_GESTURE_BEGIN == 7 && CLAP_EVENT_PARAM_GESTURE_END == 8);
static_assert(CLAP_PROCESS_CONTINUE == 1 && CLAP_PROCESS_SLEEP == 4);

ZOR_SIZE(clap_plugin_preset_load_t, 8);
ZOR_SIZE(clap_host_preset_load_t, 16);
ZOR_AT(clap_host_preset_load_t, loaded, 8);
static_assert(CLAP_PRESET_DISCOVERY_LOCATION_FILE == 0 && CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN == 1);
static_assert(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT == 1 && CLAP_PRESET_DISCOVERY_IS_USER_CONTENT == 2);
static_assert(CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT == 4 && CLAP_PRESET_DISCOVERY_IS_FAVORITE == 8);
ZOR_SIZE(clap_timestamp, 8);
ZOR_SIZE(clap_universal_plugin_id_t, 16);
ZOR_AT(clap_universal_plugin_id_t, id, 8);
// Eleven pointers, 11 * 8 = 88. Ten of them are callbacks, and several share one signature, so a
// swapped pair could be called without a type error.
ZOR_SIZE(clap_preset_discovery_metadata_receiver_t, 88);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, on_error, 8);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, begin_preset, 16);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, add_plugin_id, 24);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, set_soundpack_id, 32);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, set_flags, 40);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, add_creator, 48);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, set_description, 56);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, set_timestamps, 64);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, add_feature, 72);
ZOR_AT(clap_preset_discovery_metadata_receiver_t, add_extra_info, 80);
ZOR_SIZE(clap_preset_discovery_filetype_t, 24);
ZOR_AT(clap_preset_discovery_filetype_t, description, 8);
ZOR_AT(clap_preset_discovery_filetype_t, file_extension, 16);
// Both 32-bit fields, flags and kind, are followed by a pointer, so each costs 4 bytes of padding.
ZOR_SIZE(clap_preset_discovery_location_t, 32);
ZOR_AT(clap_preset_discovery_location_t, name, 8);
ZOR_AT(clap_preset_discovery_location_t, kind, 16);
ZOR_AT(clap_preset_discovery_location_t, location, 24);
// name, description, homepage_url and vendor have no pins; id at 8 and image_path at 48 leave room
// for exactly those four pointers.
ZOR_SIZE(clap_preset_discovery_soundpack_t, 64);
ZOR_AT(clap_preset_discovery_soundpack_t, id, 8);
ZOR_AT(clap_preset_discovery_soundpack_t, image_path, 48);
ZOR_AT(clap_preset_discovery_soundpack_t, release_timestamp, 56);
ZOR_SIZE(clap_preset_discovery_provider_descriptor_t, 40);
ZOR_AT(clap_preset_discovery_provider_descriptor_t, id, 16);
ZOR_AT(clap_preset_discovery_provider_descriptor_t, name, 24);
ZOR_AT(clap_preset_discovery_provider_descriptor_t, vendor, 32);
ZOR_SIZE(clap_preset_discovery_provider_t, 48);
ZOR_AT(clap_preset_discovery_provider_t, provider_data, 8);
ZOR_AT(clap_preset_discovery_provider_t, init, 16);
ZOR_AT(clap_preset_discovery_provider_t, destroy, 24);
ZOR_AT(clap_preset_discovery_provider_t, get_metadata, 32);
ZOR_AT(clap_preset_discovery_provider_t, get_extension, 40);
// The data pointer comes after the four strings, at 48, whereas clap_host_t has it before them, at
// 16. Code copied from one record to the other must not assume the same order.
ZOR_SIZE(clap_preset_discovery_indexer_t, 88);
ZOR_AT(clap_preset_discovery_indexer_t, name, 16);
ZOR_AT(clap_preset_discovery_indexer_t, version, 40);
ZOR_AT(clap_preset_discovery_indexer_t, indexer_data, 48);
ZOR_AT(clap_preset_discovery_indexer_t, declare_filetype, 56);
ZOR_AT(clap_preset_discovery_indexer_t, declare_location, 64);
ZOR_AT(clap_preset_discovery_indexer_t, declare_soundpack, 72);
ZOR_AT(clap_preset_discovery_indexer_t, get_extension, 80);
ZOR_SIZE(clap_preset_discovery_factory_t, 24);
ZOR_AT(clap_preset_discovery_factory_t, get_descriptor, 8);
ZOR_AT(clap_preset_discovery_factory_t, create, 16);
