#pragma once
// Services the duplication algorithms share: neighbourhood tests of an atom, the fanout box of an output,
// structural signatures by which functionally equal registers are recognised, and the pairing of two
// atoms' inputs by port.

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// Some load (through hierarchy) is the output-enable input of an I/O atom.
bool drives_io_output_enable(const CDB_ATOM_OTERM* oterm);
// Some fanout atom of an output, or some source atom of an input, is a register with CGA flag 5.
bool touches_cga_flag5_register(const CDB_ATOM_NODE* atom);
// Some fanout atom of an output (tested first), or some source atom of an input, is a kelo-marked register or
// a placer kelo register of the design.
bool touches_kelo_register(const CDB_ATOM_NODE* atom);

// An ALE of the LAB none of whose positions holds an atom; -1 when none (or without a LAB model). A moved or
// copied atom placed there shares no ALM input pins with atoms already in the LAB.
int find_empty_ale(int lab);
// The position an atom takes in an empty ALE: the first LUT position for a LUT, else the first register one.
int first_position_of(const CDB_ATOM_NODE* atom);
// With a LAB model a new atom takes an empty ALE of the modifiable LAB nearest to (x, y) that stays legal with
// it, so that committing the LAB placement gives it a site there; without one it keeps coordinates only.
void join_nearest_lab(CDB_ATOM_NODE* atom, float x, float y);

// A box grown by load locations.
struct FENRO_FANOUT_BBOX
{
    float x_max = -1.0f;
    float y_max = -1.0f;
    float x_min = -1.0f;
    float y_min = -1.0f;
    int points = 0;

    void add(float x, float y);
};
// Grows `box` by every load of the output (through hierarchy) not in `excluded` (may be null); false at the
// first load without atom or location.
bool get_fanout_bbox(const CDB_ATOM_OTERM* oterm, FENRO_FANOUT_BBOX& box,
                     const std::set<const CDB_ATOM_ITERM*>* excluded);

// Output signatures by (output, depth), computed on first use.
class FENRO_SIGNATURE_CACHE
{
public:
    std::uint32_t get_output_signature(const CDB_ATOM_OTERM* oterm, int depth);

private:
    std::unordered_map<const CDB_ATOM_OTERM*, std::unordered_map<int, std::uint32_t>> m_signatures;
};

// The 64-to-32-bit integer hash of ((a << 32) | b).
std::uint32_t fenro_signature_combine(std::uint32_t a, std::uint32_t b);
// The structure of the atom's connected inputs: each input's source signature at `depth` (constants and
// inversions folded in), port type and port index. 0 without connected inputs.
std::uint32_t get_input_signature(FENRO_SIGNATURE_CACHE& cache, const CDB_ATOM_NODE* atom, int depth);
// An output's signature: at depth 0 the output itself; deeper, its atom's kind and port with the input
// signature one level down.
std::uint32_t compute_output_signature(FENRO_SIGNATURE_CACHE& cache, const CDB_ATOM_OTERM* oterm, int depth);

// The connected inputs of A and B matched by port type, in increasing port type. Internal error when A has
// two inputs of one port type or the two atoms' port types differ.
std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>> pair_iterms_by_port(const CDB_ATOM_NODE* a,
                                                                             const CDB_ATOM_NODE* b);
