/*
 * Holds a ground grid of heap-allocated nodes, one slot per grid point, which it builds, links,
 * saves to and loads from a binary cache file, and searches for the node nearest a point. InitGrid
 * must come first, since it frees every node and sizes the slot rows. AddNode and RemoveNode then
 * fill the slots, LinkNodes rebuilds every link list and its costs, and GatherNodes lists the
 * nodes for queries that scan them all. Each change of nodes or links takes a new process-wide
 * version number. DeleteNodes also empties the wave lists and the collections, so nothing keeps
 * pointers to freed nodes.
 */
#include "Ground/RegularNet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/DebugInfo.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Win32File.h"

namespace
{
// SaveCache writes these two values and LoadCache refuses a file that does not carry exactly them.
const int32_t CacheFormat = 0;
const int32_t CacheVersion = 1;
// The largest cache a grid of MaxCells x MaxCells cells can have.
const uint64_t MaxCacheSize = RegularNet::CacheHeaderSize + static_cast<uint64_t>(RegularNet::MaxCells + 1) *
                                                                 (RegularNet::MaxCells + 1) * RegularNet::CacheRecordSize;

const char* const BadFormatText = "Error while loading surface, bad surface format. \n";
const char* const BadVersionText = "Error while loading surface, bad surface file header version. \n";
const char* const OtherObjectText =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";

// Far points stay far outside every grid without overflowing the conversion.
const float IndexLimit = 1.0e9f;

// Truncates offset / cell toward zero after clamping to plus or minus IndexLimit. For example,
// offset 25 with cell 10 gives 2, and offset -5 gives -0.5, which truncates to 0. A zero cell with
// a nonzero offset clamps the infinity to the limit, while 0 / 0 or a NaN input gives false with
// *pIndex untouched.
bool ToIndex(float offset, float cell, int32_t* pIndex)
{
    const float f = offset / cell;
    if (std::isnan(f))
        return false;
    *pIndex = static_cast<int32_t>(std::max(-IndexLimit, std::min(IndexLimit, f)));
    return true;
}

// Reads through memcpy, so an unaligned offset is fine. There is no bounds check: the caller must
// have offset + sizeof(T) bytes.
template <class T>
T ReadAt(const uint8_t* pData, uint32_t offset)
{
    T value;
    std::memcpy(&value, pData + offset, sizeof value);
    return value;
}

// Appends the value's bytes in host order.
template <class T>
void Append(std::vector<uint8_t>& out, T value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// Fields in file order. ReadHeader gives each one's byte offset.
struct TCacheHeader
{
    int32_t format;
    int32_t version;
    SurfaceHash hash;
    float sizeX, sizeY, cellX, cellY, originX, originY;
    int32_t cellsX, cellsY;
};

// Needs at least CacheHeaderSize (52) readable bytes.
TCacheHeader ReadHeader(const uint8_t* pData)
{
    TCacheHeader header;
    header.format = ReadAt<int32_t>(pData, 0);
    header.version = ReadAt<int32_t>(pData, 4);
    for (uint32_t i = 0; i < 3; ++i)
        header.hash.m_Words[i] = ReadAt<uint32_t>(pData, 8 + 4 * i);
    header.sizeX = ReadAt<float>(pData, 20);
    header.sizeY = ReadAt<float>(pData, 24);
    header.cellX = ReadAt<float>(pData, 28);
    header.cellY = ReadAt<float>(pData, 32);
    header.originX = ReadAt<float>(pData, 36);
    header.originY = ReadAt<float>(pData, 40);
    header.cellsX = ReadAt<int32_t>(pData, 44);
    header.cellsY = ReadAt<int32_t>(pData, 48);
    return header;
}

// A grid that a ground can have: finite extent of positive size, cell
// counts from 0 to MaxCells.
bool IsPossibleGrid(const TCacheHeader& h)
{
    // Cell sizes are not part of the test, because InitGrid derives them again from size and
    // count.
    return std::isfinite(h.originX) && std::isfinite(h.originY) && std::isfinite(h.sizeX) &&
           std::isfinite(h.sizeY) && h.sizeX > 0.0f && h.sizeY > 0.0f && h.cellsX >= 0 && h.cellsY >= 0 &&
           h.cellsX <= RegularNet::MaxCells && h.cellsY <= RegularNet::MaxCells;
}
}  // namespace

RegularNet::~RegularNet()
{
    // m_Rows owns every node, so DeleteNodes frees them here.
    DeleteNodes();
}

// Nets live on the window thread.
uint32_t RegularNet::NextVersion()
{
    // A single counter for all nets: the first version is 1 and no two calls return the same
    // number until it wraps.
    static uint32_t s_nLast = 0;
    return ++s_nLast;
}

void RegularNet::DeleteNodes()
{
    m_nVersion = NextVersion();
    // Only m_Rows owns the nodes. m_Nodes borrows the same pointers, so it is cleared without
    // deleting.
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* pNode : row)
            delete pNode;
    m_Rows.clear();
    m_Nodes.clear();
    m_bNodesGathered = false;
    // Nothing may point at the nodes that are gone.
    m_CurrentWave.clear();
    m_NextWave.clear();
    for (const std::unique_ptr<NodeCollection>& pCollection : m_Collections)
        pCollection->RemoveAllNodes();
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

void RegularNet::InitGrid(float originX, float originY, float sizeX, float sizeY, int32_t nodeColumns,
                          int32_t nodeRows)
{
    DeleteNodes();
    m_fMinHeight = FLT_MAX;
    m_fMaxHeight = -FLT_MAX;
    // The subtraction is done in 64 bits so that INT_MIN columns cannot overflow. For example,
    // nodeColumns 11 gives 10 cells.
    m_nCellsX = static_cast<int32_t>(static_cast<int64_t>(nodeColumns) - 1);
    m_nCellsY = static_cast<int32_t>(static_cast<int64_t>(nodeRows) - 1);
    m_fSizeX = sizeX;
    m_fSizeY = sizeY;
    m_fOriginX = originX;
    m_fOriginY = originY;
    // The cell sizes are set even when no rows are built below. For example, sizeX 100 over 10
    // cells gives cells of 10. With one node column the division is by 0.
    m_fCellX = sizeX / static_cast<float>(m_nCellsX);
    m_fCellY = sizeY / static_cast<float>(m_nCellsY);
    if (nodeColumns < 2 || nodeRows < 2)
        return;
    if (m_nCellsX > MaxCells || m_nCellsY > MaxCells)
    {
        CLog::Printf(&g_Log, "Warning. A surface of %i x %i cells is larger than %i a side; no grid is built.\n",
                     m_nCellsX, m_nCellsY, MaxCells);
        return;
    }
    // Indexed [row][column], with every slot starting empty.
    m_Rows.assign(static_cast<size_t>(nodeRows), std::vector<NetNode*>(static_cast<size_t>(nodeColumns), nullptr));
}

void RegularNet::AddNode(int32_t row, int32_t column, float height)
{
    if (row < 0 || static_cast<size_t>(row) >= m_Rows.size() || column < 0 ||
        static_cast<size_t>(column) >= m_Rows[row].size())
        return;
    // This bumps the version even when the slot already held a node, because that node is
    // replaced.
    m_nVersion = NextVersion();
    NetNode*& pSlot = m_Rows[row][column];
    delete pSlot;
    pSlot = new NetNode(m_fOriginX + static_cast<float>(column) * m_fCellX,
                        m_fOriginY + static_cast<float>(row) * m_fCellY, height);
    // The range only widens: a replaced or removed node's height stays in it until InitGrid resets
    // it.
    m_fMinHeight = std::min(m_fMinHeight, height);
    m_fMaxHeight = std::max(m_fMaxHeight, height);
}

void RegularNet::RemoveNode(int32_t row, int32_t column)
{
    // GetNode returns null both for an empty slot and for one outside the grid, so either case
    // returns without a version change.
    if (!GetNode(row, column))
        return;
    m_nVersion = NextVersion();
    delete m_Rows[row][column];
    m_Rows[row][column] = nullptr;
}

void RegularNet::LinkNodes()
{
    // Runs over every slot, clearing each node's links first, so calling it again after nodes
    // change rebuilds rather than duplicates.
    m_nVersion = NextVersion();
    for (size_t r = 0; r < m_Rows.size(); ++r)
        for (size_t c = 0; c < m_Rows[r].size(); ++c)
        {
            NetNode* pNode = m_Rows[r][c];
            if (!pNode)
                continue;
            pNode->m_Links.clear();
            const int32_t row = static_cast<int32_t>(r), column = static_cast<int32_t>(c);
            NetNode* pUp = GetNode(row - 1, column);
            NetNode* pRight = GetNode(row, column + 1);
            NetNode* pDown = GetNode(row + 1, column);
            NetNode* pLeft = GetNode(row, column - 1);
            for (NetNode* pTarget : {pUp, pRight, pDown, pLeft})
                if (pTarget)
                    pNode->AddLink(pTarget);
            // A diagonal only where both nodes beside it exist: no link cuts
            // the corner of a hole.
            NetNode* diagonals[4] = {pUp && pLeft ? GetNode(row - 1, column - 1) : nullptr,
                                     pUp && pRight ? GetNode(row - 1, column + 1) : nullptr,
                                     pDown && pLeft ? GetNode(row + 1, column - 1) : nullptr,
                                     pDown && pRight ? GetNode(row + 1, column + 1) : nullptr};
            for (NetNode* pTarget : diagonals)
                if (pTarget)
                    pNode->AddLink(pTarget);
        }
    // A second pass is needed because a cost depends on the target's final link count, which is
    // only known once every list is built. For example, an inner target with 8 links costs 1, and
    // a full grid's corner node with 3 links costs 6.
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* pNode : row)
            if (pNode)
                for (NetLink& link : pNode->m_Links)
                    link.m_fCost = 9.0f - static_cast<float>(link.m_pTarget->m_Links.size());
}

void RegularNet::GatherNodes()
{
    // Nodes are listed in row-major order, and the pointers stay valid until DeleteNodes clears
    // the list.
    m_Nodes.clear();
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* pNode : row)
            if (pNode)
            {
                pNode->m_fValue = 0.0f;
                m_Nodes.push_back(pNode);
            }
    m_bNodesGathered = true;
}

// ---------------------------------------------------------------------------
// Cache
// ---------------------------------------------------------------------------

bool RegularNet::LoadCache(const std::string& fileName, const SurfaceHash& expected, int32_t cellsX, int32_t cellsY)
{
    Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(fileName.c_str());
    if (!pFile)
        return false;
    // The size is checked before any allocation. For example, a file of 40 bytes, or one larger
    // than MaxCacheSize, is refused without a buffer.
    const int size = pFile->GetSize();
    std::vector<uint8_t> data;
    // Nothing is allocated for a file that cannot hold a grid.
    bool whole = size >= static_cast<int>(CacheHeaderSize) && static_cast<uint64_t>(size) <= MaxCacheSize;
    if (whole)
    {
        data.resize(static_cast<size_t>(size));
        // Any Read result other than 1 counts as a failed read. The file is closed on every path
        // after it opens.
        whole = pFile->Read(data.data(), size) == 1;
    }
    pStorage->CloseFile(pFile);
    if (!whole)
    {
        CLog::Printf(&g_Log, "%s", BadFormatText);
        return false;
    }

    // The checks run in order: format, version, hash, cell counts, then finite heights and a
    // possible grid. Only the first failure is logged.
    const TCacheHeader header = ReadHeader(data.data());
    if (header.format != CacheFormat)
    {
        CLog::Printf(&g_Log, "%s", BadFormatText);
        return false;
    }
    if (header.version != CacheVersion)
    {
        CLog::Printf(&g_Log, "%s", BadVersionText);
        return false;
    }
    if (header.hash != expected)
    {
        CLog::Printf(&g_Log, "%s", OtherObjectText);
        return false;
    }
    m_fSizeX = header.sizeX;
    m_fSizeY = header.sizeY;
    m_fCellX = header.cellX;
    m_fCellY = header.cellY;
    m_fOriginX = header.originX;
    m_fOriginY = header.originY;
    m_nCellsX = header.cellsX;
    m_nCellsY = header.cellsY;
    if ((cellsX != 0 && cellsX != header.cellsX) || (cellsY != 0 && cellsY != header.cellsY))
    {
        CLog::Printf(&g_Log, "%s", OtherObjectText);
        return false;
    }

    // Whole records only; a cut last one is not read.
    const uint32_t records = (static_cast<uint32_t>(size) - CacheHeaderSize) / CacheRecordSize;
    // Each record's z sits at byte 16 of the record. For example, a 97-byte file holds (97 - 52) /
    // 20 = 2 records, and its last 5 bytes are skipped.
    bool finite = true;
    for (uint32_t i = 0; i < records && finite; ++i)
        finite = std::isfinite(ReadAt<float>(data.data(), CacheHeaderSize + i * CacheRecordSize + 16));
    if (!IsPossibleGrid(header) || !finite)
    {
        CLog::Printf(&g_Log, "%s", BadFormatText);
        return false;
    }

    // InitGrid takes node counts, so it is given cells + 1. It also recomputes the cell sizes from
    // size and count, replacing the header's. A file with 0 cells loads as true but builds no
    // rows.
    InitGrid(header.originX, header.originY, header.sizeX, header.sizeY, header.cellsX + 1, header.cellsY + 1);
    for (uint32_t i = 0; i < records; ++i)
    {
        // The record's x and y are not read: positions come from the grid.
        const uint32_t at = CacheHeaderSize + i * CacheRecordSize;
        // AddNode drops records outside the grid, and a later record for the same slot replaces
        // the earlier one.
        AddNode(ReadAt<int32_t>(data.data(), at), ReadAt<int32_t>(data.data(), at + 4),
                ReadAt<float>(data.data(), at + 16));
    }
    return true;
}

bool RegularNet::SaveCache(const std::string& fileName, const SurfaceHash& hash) const
{
    // The header is 4 + 4 + 12 + 24 + 8 = 52 bytes, matching CacheHeaderSize.
    std::vector<uint8_t> bytes;
    Append(bytes, CacheFormat);
    Append(bytes, CacheVersion);
    for (uint32_t word : hash.m_Words)
        Append(bytes, word);
    for (float value : {m_fSizeX, m_fSizeY, m_fCellX, m_fCellY, m_fOriginX, m_fOriginY})
        Append(bytes, value);
    Append(bytes, m_nCellsX);
    Append(bytes, m_nCellsY);
    // Columns outer and rows inner, writing only existing nodes, so each record carries its own
    // slot.
    for (int32_t c = 0; c <= m_nCellsX; ++c)
        for (int32_t r = 0; r <= m_nCellsY; ++r)
            if (const NetNode* pNode = GetNode(r, c))
            {
                Append(bytes, r);
                Append(bytes, c);
                Append(bytes, pNode->m_fX);
                Append(bytes, pNode->m_fY);
                Append(bytes, pNode->m_fZ);
            }

    CWin32File file;
    if (!file.Create(fileName.c_str()))
    {
        CLog::Printf(&g_Log, "Error while saving surface. Cannot create \"%s\".\n", fileName.c_str());
        return false;
    }
    if (!file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())))
    {
        CLog::Printf(&g_Log, "Error while saving surface. Cannot write \"%s\".\n", fileName.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

NetNode* RegularNet::GetNode(int32_t row, int32_t column) const
{
    // Each row's own size bounds the column.
    if (row < 0 || static_cast<size_t>(row) >= m_Rows.size() || column < 0 ||
        static_cast<size_t>(column) >= m_Rows[row].size())
        return nullptr;
    return m_Rows[row][column];
}

bool RegularNet::GetCell(float x, float y, int32_t* pRow, int32_t* pColumn) const
{
    // The row comes from y and the column from x. Both are needed, so a NaN in either gives false.
    return ToIndex(y - m_fOriginY, m_fCellY, pRow) && ToIndex(x - m_fOriginX, m_fCellX, pColumn);
}

NetNode* RegularNet::NearestOfAll(const D3DXVECTOR3& position) const
{
    // Squares in double: the distances of a point far away do not overflow.
    NetNode* pNearest = nullptr;
    // Scans only the gathered list: before GatherNodes, or with no nodes, it returns null.
    double nearest = HUGE_VAL;
    for (NetNode* pNode : m_Nodes)
    {
        const double dx = static_cast<double>(position.x) - pNode->m_fX;
        const double dy = static_cast<double>(position.y) - pNode->m_fY;
        const double dz = static_cast<double>(position.z) - pNode->m_fZ;
        const double distance = dx * dx + dy * dy + dz * dz;
        // The strict comparison keeps the earliest listed node on ties.
        if (distance < nearest)
        {
            nearest = distance;
            pNearest = pNode;
        }
    }
    return pNearest;
}

NetNode* RegularNet::FindNodeNear(const D3DXVECTOR3& position) const
{
    int32_t r = 0, c = 0;
    if (m_Rows.empty() || !GetCell(position.x, position.y, &r, &c))
        return nullptr;
    // Counts whole cells beyond the grid on each axis, measured in Chebyshev distance. The test
    // uses cell counts, so a point in the last node row or column enters this block with a
    // distance of 0.
    if (r < 0 || r >= m_nCellsY || c < 0 || c >= m_nCellsX)
    {
        const int64_t d = r < 0 ? -static_cast<int64_t>(r) : std::max<int64_t>(0, static_cast<int64_t>(r) - m_nCellsY);
        const int64_t e = c < 0 ? -static_cast<int64_t>(c) : std::max<int64_t>(0, static_cast<int64_t>(c) - m_nCellsX);
        const int64_t outside = std::max(d, e);
        // A ring search from that far out would visit about outside² empty slots, while the full
        // scan costs one step per node. For example, with 100 nodes and a point 10 cells off, 100
        // >= 100 chooses the scan. Before GatherNodes the list is empty, so every point outside
        // the grid ends here with null.
        if (outside * outside >= static_cast<int64_t>(m_Nodes.size()))
            return NearestOfAll(position);
    }
    if (NetNode* pNode = GetNode(r, c))
        return pNode;

    // Indices stay within int32: r and c are within 1e9, k within MaxCells + 2.
    const int32_t rings = std::max(m_nCellsX, m_nCellsY) + 1;
    // Each ring checks its top and bottom rows left to right, up before down, then the side
    // columns without the corners. The first existing node wins, which need not be the nearest in
    // distance.
    for (int32_t k = 1; k <= rings; ++k)
    {
        for (int32_t column = c - k; column <= c + k; ++column)
        {
            if (NetNode* pNode = GetNode(r - k, column))
                return pNode;
            if (NetNode* pNode = GetNode(r + k, column))
                return pNode;
        }
        for (int32_t row = r - k + 1; row <= r + k - 1; ++row)
        {
            if (NetNode* pNode = GetNode(row, c - k))
                return pNode;
            if (NetNode* pNode = GetNode(row, c + k))
                return pNode;
        }
    }
    // No ring up to the widest side plus one held a node.
    return nullptr;
}

void RegularNet::DrawNet(CDebugInfo& overlay) const
{
    // The components use the 0-255 scale. Each link is drawn from its own node, so a pair linked
    // both ways gives two overlapping lines.
    const float white[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    for (const std::vector<NetNode*>& row : m_Rows)
        for (const NetNode* pNode : row)
            if (pNode)
                for (const NetLink& link : pNode->m_Links)
                    overlay.AddLine(pNode->GetPosition(), link.m_pTarget->GetPosition(), white);
}
