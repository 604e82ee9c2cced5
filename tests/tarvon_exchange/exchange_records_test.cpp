/*
 * Pins the binary form of the records the fit router exchanges through files: type hashes, value
 * hashes, encoded sizes and leading bytes. Values are encoded into strings in memory to compare
 * them byte by byte, and are also written to real files and read back. A sample result is then
 * damaged in chosen places to show that the reader refuses it with a message naming the problem.
 * The last test sends a whole job, inputs and architecture, through its files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fitter/tarvon/fr/tarvon_fit_exchange_files.h"
#include "fitter/tarvon/fr/tarvon_fr_slack_allocator.h"
#include "fitter/tarvon/h/tarvon_fit_exchange_records.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/ktl_tie_file.h"
#include "host/fitcore/h/fit_tie.h"
#include "kcore/h/ktl_tie_hash.h"

namespace {

// Encodes a value into a string through a stream. With the hash, the eight bytes of the type hash
// come first, so sizes and offsets taken from such a string include them.
template <class T>
std::string bytes_of(const T& value, bool with_hash = true)
{
    std::ostringstream out;
    KTL::tie_write(value, KTL::TIE_WRITER{nullptr, &out}, with_hash);
    return out.str();
}

// A reader that expects a hash refuses a file whose hash differs, so a changed constant here means
// that existing files no longer load. Different names may share a hash: input and output terminals
// do, and so do the two tables below, so the hash alone cannot tell such files apart.
TEST(ExchangeRecords, TypeHashesOfEveryFile)
{
    EXPECT_EQ(KTL::tie_type_hash_of<FIT::ITERM>(), 0xc67fc536d82f7d09ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT::OTERM>(), 0xc67fc536d82f7d09ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<std::vector<FIT::ITERM>>(), 0x707950faf420d522ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT::NETLIST>(), 0x87cd88a0ec317b00ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT::ROUTING>(), 0xe52aa34d671ee410ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<std::vector<FIT_ROUTER::CONN_INFO>>(), 0xd2310d23b6ba31caULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT_ROUTER::KELO_TABLE>(), 0x70a47c2a66ac4bb4ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT_ROUTER::EXTRA_ITERM_TABLE>(), 0x70a47c2a66ac4bb4ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT_ROUTER::SIMPLE_PORTMAP>(), 0x6725e408c8755065ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT_ROUTER::CONSTANT_SIGNAL_ITERMS>(), 0x768d37750a0b5900ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT_ROUTER::ALM_MASKS>(), 0x465c344fd4cdc683ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT::ARCH>(), 0x1d1be88a32b649e8ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT_ROUTER::RESULT>(), 0xa6030874acd48e1eULL);
    EXPECT_EQ(KTL::tie_type_hash_of<FIT_ROUTER::DB_AND_CRIT_TABLE>(), 0xfc8a19d990c656fbULL);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((KTL::tie_type_hash_of<KTL::DENSE_HASH<int, TARVON_FR_IC_DELAY>>()), 0xd8b2193bdeee3029ULL);
}

TEST(ExchangeRecords, SharedTypesHashAndEncode)
{
    const FIT::ITERM t = FIT::make_iterm(1, 2, 3);
    EXPECT_EQ(KTL::TIE_HASH{}(t), 0x7e5583b92130b0deULL);
    // The flat containers' own post-mix of that hash.
    std::uint64_t x = KTL::TIE_HASH{}(t);
    // Unsigned arithmetic wraps modulo 2^64, which this mix relies on.
    x ^= x >> 23;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 23;
    EXPECT_EQ(x, 0x0f89bee7259dd681ULL);
    // The same 32 bits hash differently by signedness: -1 is sign-extended to 64 bits, while
    // 4294967295 is extended with zeros.
    EXPECT_EQ(KTL::TIE_HASH{}(std::int32_t{-1}), 0xffffffffffffffffULL);
    EXPECT_EQ(KTL::TIE_HASH{}(std::uint32_t{4294967295u}), 0x00000000ffffffffULL);
    EXPECT_EQ(KTL::TIE_HASH{}(std::string("ab")), 0x91cfdfcd9ffd3e47ULL);
    EXPECT_EQ(KTL::TIE_HASH{}(std::string()), 0u);
    // Default ids are written as all one bits: six bytes for the two ids, then two zero bytes. The
    // explicit length 8 matters, since a string built from the bare literal would end at its first
    // zero byte.
    EXPECT_EQ(bytes_of(FIT::OTERM{FIT::NODE_ID(), FIT::OPORT_REF{FIT::OPORT_ID(), 0}}, false),
              std::string("\xFF\xFF\xFF\xFF\xFF\xFF\0\0", 8));
    EXPECT_EQ(bytes_of(FIT::make_iterm(5, 6, 7), false), bytes_of(FIT::make_oterm(5, 6, 7), false));
}

TEST(ExchangeRecords, EmptyRecordSizesAndHeaders)
{
    const std::string arch = bytes_of(FIT::ARCH{});
    EXPECT_EQ(arch.size(), 139u);
    // The type hash is written lowest byte first: 0x1d1be88a32b649e8 starts with E8 and ends with
    // 1D.
    EXPECT_EQ(arch.substr(0, 8), std::string("\xE8\x49\xB6\x32\x8A\xE8\x1B\x1D", 8));
    EXPECT_EQ(arch.substr(arch.size() - 2), std::string("\xFF\xFF", 2)) << "invalid special ids";
    EXPECT_EQ(bytes_of(FIT_ROUTER::SIMPLE_PORTMAP{}).size(), 32u);
    const std::string routing = bytes_of(FIT::ROUTING{});
    EXPECT_EQ(routing.size(), 48u);
    EXPECT_EQ(routing.substr(0, 8), std::string("\x10\xE4\x1E\x67\x4D\xA3\x2A\xE5", 8));
    // An empty table is just the 8-byte type hash and 8 more bytes; entries add to that, 53 bytes
    // for each connection and 52 for the one mask below.
    EXPECT_EQ(bytes_of(FIT_ROUTER::KELO_TABLE{}).size(), 16u);
    EXPECT_EQ(bytes_of(FIT_ROUTER::ALM_MASKS{}).size(), 16u);
    EXPECT_EQ(bytes_of(std::vector<FIT_ROUTER::CONN_INFO>{}).size(), 16u);
    EXPECT_EQ(bytes_of(std::vector<FIT_ROUTER::CONN_INFO>(2)).size(), 16u + 2 * 53u);
    const std::string netlist = bytes_of(FIT::NETLIST{});
    EXPECT_EQ(netlist.size(), 8u + 10 * 8 + 8 + 16 + 4);
    EXPECT_EQ(netlist.substr(0, 8), std::string("\x00\x7B\x31\xEC\xA0\x88\xCD\x87", 8));
    FIT_ROUTER::ALM_MASKS masks;
    TARVON::EDGE_MASK none;
    none.bits.fill(0);
    masks.insert({1, 2, 3}, none);
    EXPECT_EQ(bytes_of(masks).size(), 16u + 52u);
}

// A result: one net from a source through two routing elements to a sink, with a freed slot and both port changes.
FIT_ROUTER::RESULT sample_result()
{
    // Each insert returns the index that the next one takes as its parent, so the order of calls
    // builds the tree from the root down.
    FIT::ROUTING routing;
    const std::int32_t root = routing.insert_oterm_or_nop(FIT::make_oterm(1, 0, 0));
    const std::int32_t wire = routing.insert_re(root, FIT::RE(7));
    routing.insert_iterm(routing.insert_re(wire, FIT::RE(8)), FIT::make_iterm(2, 1, 0));
    // Inserting a request and erasing it at once leaves the freed slot, so the round trip also
    // covers a routing with a hole.
    routing.erase(routing.insert_route_req(wire));
    FIT_ROUTER::RESULT result;
    result.success = true;
    result.routing = routing;
    result.iterm_port_changes.insert(FIT::make_iterm(2, 1, 0),
                                     FIT_ROUTER::ITERM_PORT_CHANGE{TARVON::NODE_ID{8}, "datab", true});
    result.oterm_port_changes.insert(FIT::make_oterm(1, 0, 0), FIT_ROUTER::OTERM_PORT_CHANGE{{"combout"}, 3});
    return result;
}

// Returns the message with which the reader refuses these bytes, or an empty string if it accepts
// them. The temporary stream is destroyed at the end of its statement, so the file is flushed and
// closed before it is read.
std::string read_error(const std::string& bytes)
{
    std::ofstream("r.out", std::ios::binary | std::ios::trunc) << bytes;
    try {
        KTL::tie_read_file<FIT_ROUTER::RESULT>("r.out", true, "fit router result");
    } catch (const HOST_INPUT_ERROR& error) {
        return error.what();
    }
    return "";
}

TEST(ExchangeRecords, ResultRoundTripAndRefusals)
{
    const FIT_ROUTER::RESULT result = sample_result();
    KTL::tie_write_file("r.out", result, true);
    const std::optional<FIT_ROUTER::RESULT> back = KTL::tie_read_file<FIT_ROUTER::RESULT>("r.out", true, "result");
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->success);
    EXPECT_FALSE(back->second_flag);
    EXPECT_TRUE(back->connection_results.empty());
    EXPECT_EQ(back->iterm_port_changes.at(FIT::make_iterm(2, 1, 0)),
              result.iterm_port_changes.at(FIT::make_iterm(2, 1, 0)));
    EXPECT_EQ(back->oterm_port_changes.at(FIT::make_oterm(1, 0, 0)).net, 3u);
    EXPECT_TRUE(FIT::sanity_check_routing_caches(back->routing));
    // Equal encodings compare the whole result at once, including parts not checked one by one
    // above.
    EXPECT_EQ(bytes_of(*back), bytes_of(result));

    const std::string good = bytes_of(result);
    // A missing file is no error: the reader returns an empty optional, whereas a damaged file
    // throws.
    EXPECT_FALSE(KTL::tie_read_file<FIT_ROUTER::RESULT>("no-such.out", true, "result").has_value());
    EXPECT_NE(read_error("").find("r.out: fit router result: input ends inside the type hash at byte 0"),
              std::string::npos);
    EXPECT_NE(read_error(good + "x").find("1 bytes after the value"), std::string::npos);
    EXPECT_NE(read_error(std::string("\x7f\xd3\x5b\x8d\xf8\x77\xe8\x6b", 8) + good.substr(8)).find("type hash"),
              std::string::npos);
    // Cuts start right after the type hash, so the header is intact and the refusal must come from
    // reading the value. The message depends on where the cut falls, so only its presence is
    // checked.
    for (std::size_t cut = 8; cut < good.size(); cut += 7) EXPECT_NE(read_error(good.substr(0, cut)), "") << cut;
    // The first slot's variant index (after the header, the success byte and the slot count) made 4.
    std::string bad_index = good;
    // Valid indexes run from 0 to 3, so 4 is the first one out of range.
    bad_index[8 + 1 + 8] = 4;
    EXPECT_NE(read_error(bad_index).find("variant index 4 of 4 alternatives"), std::string::npos);
    // The root's payload turned into a sink: a root must hold an output terminal.
    std::string sink_root = good;
    // Index 1 is in range, and a sink's terminal is encoded like a source's, so the slot still
    // decodes; the refusal comes from the check on roots.
    sink_root[8 + 1 + 8] = 1;
    EXPECT_NE(read_error(sink_root).find("root 0 holds no output terminal"), std::string::npos);
}

TEST(ExchangeRecords, JobFilesRoundTrip)
{
    FIT_ROUTER::FIT_ROUTER_INPUTS inputs;
    inputs.routing = sample_result().routing;
    FIT_ROUTER::CONN_INFO connection;
    connection.sink = FIT::make_iterm(2, 1, 0);
    connection.source = FIT::make_oterm(1, 0, 0);
    inputs.connections = {connection};
    inputs.portmap.sources[connection.source].push_back(TARVON::NODE_ID{5});
    inputs.portmap.sinks[connection.sink] = TARVON::NODE_ID{9};
    inputs.portmap.sixlut_iterms.insert(connection.sink);
    inputs.constant_signal_iterms.insert(FIT::make_iterm(3, 0, 0), 11);
    inputs.netlist.node_list = {FIT::NODE_ID(1), FIT::NODE_ID(2)};
    // One attribute holds a flag and the other a negative number, so both kinds of value make the
    // trip.
    inputs.netlist.attributes.entries = {{FIT::ATTRIBUTE_ID(1), true}, {FIT::ATTRIBUTE_ID(2), std::int32_t{-4}}};
    FIT::ARCH arch;
    arch.type_names = FIT::NAME_TABLE<FIT::TYPE_ID>({"lut", "ff"});
    arch.type_parameters.resize(2);
    FIT::PARAMETER_GEN<unsigned int> mask;
    mask.parameter_name = "mask";
    // The upper bound exceeds 2147483647, the largest signed 32-bit value, so a detour through a
    // signed type would show.
    mask.bounds = FIT::PARAMETER_GEN<unsigned int>::BOUNDS{1, 4000000000u};
    arch.type_parameters[0].emplace("mask", mask);
    arch.lookup.type_categories = {2, 1};
    // Neither call takes a path: writer and reader agree on the file names themselves.
    FIT_ROUTER::write_fit_router_input_files(inputs, arch);
    const FIT_ROUTER::FIT_ROUTER_JOB job = FIT_ROUTER::read_fit_router_input_files();
    EXPECT_EQ(job.inputs.connections, inputs.connections);
    EXPECT_EQ(job.inputs.portmap.sinks, inputs.portmap.sinks);
    EXPECT_EQ(job.inputs.portmap.sixlut_iterms, inputs.portmap.sixlut_iterms);
    EXPECT_EQ(job.inputs.netlist.attributes, inputs.netlist.attributes);
    // Ids follow the order of the names: "lut" is 0 and "ff" is 1.
    EXPECT_EQ(job.arch.type_names.find("ff"), FIT::TYPE_ID(1));
    EXPECT_EQ(job.arch.type_parameters, arch.type_parameters);
    EXPECT_EQ(job.arch.lookup, arch.lookup);
    EXPECT_EQ(bytes_of(job.inputs.routing), bytes_of(inputs.routing));
    EXPECT_EQ(bytes_of(job.inputs.netlist), bytes_of(inputs.netlist));
}

}  // namespace
