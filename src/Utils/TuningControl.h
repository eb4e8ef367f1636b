// The tuning tree: the engine's named constants (colours, camera speeds, fog,
// grass generation, sound distances...) as one tree of branches and leaves
// addressed by dotted paths such as "ControlledCamera.FarPlane".
//
// A leaf holds one float or, for an array leaf, several, plus how it is edited
// and shown: step, optional bounds, type, display precision, named values and
// a disabled flag. Code reads values by path (creating what is missing) and is
// called back when the tuning panel changes them. The defaults come from the
// tuning text in the program's resources (type "CONTROLFILE", id 108), which
// can be saved back as "values.txt" with five rotating backups.
//
// Layout of the sources: TuningTree.cpp holds the nodes and their value logic,
// TuningText.cpp the line grammar, the loaders and the writer,
// TuningControl.cpp the lookups, callbacks and redirect rules, and
// TuningPanel.cpp the on-screen panel: its drawing, name filter, value
// editing and keys.
//
// Window thread only: nothing here takes a lock.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TuningControl
{
public:
    class CNode;
    class CBranch;
    class CLeaf;
    class CLeafParams;
    class CValue;
    class CStructLoader;
    class CPathResolver;
    class CVisibleFilter;
    class CPanelSettings;
    class IPanelCanvas;

    typedef std::vector<std::string> Parts;

    // Leaf types (`CLeafParams::m_Type`).
    enum
    {
        TypeFloat = 0,
        TypeInt = 1,
        TypeBool = 2
    };

    // How the loaders treat a leaf line that begins with "#".
    enum
    {
        ModeSkipDisabled = 0,  // the line is skipped
        ModeIgnoreHash = 1,    // the "#" is ignored, the leaf loads enabled
        ModeLoadDisabled = 2   // the leaf loads with its disabled flag set
    };

    // The resource that holds the built-in tuning text.
    static const int ControlFileId = 108;
    static const char* const ControlFileType;

    // A path deeper than this in a tuning text is refused: every walk over the
    // tree recurses once per level, and a hostile line must not exhaust the stack.
    static const size_t MaxPathDepth = 64;

    // Implemented by the tree's owner, told first about every value the panel
    // edits. The handler may change the value before the callbacks see it.
    class CChangeHandler
    {
    public:
        virtual ~CChangeHandler() = default;
        virtual void OnChange(const std::string& path, float& value) = 0;
    };

    class CNamedValue
    {
    public:
        CNamedValue() = default;
        CNamedValue(const std::string& name, float value) : m_Name(name), m_Value(value) {}
        std::string m_Name;  // letters, digits and "_"
        float m_Value = 0.0f;
    };

    // How a leaf's values are edited and shown; also the line parser's template.
    class CLeafParams
    {
    public:
        void Reset() { *this = CLeafParams(); }
        // Integer leaves never step below 1 and boolean leaves step by 1.
        void Normalize();
        // 10 to the power of the step exponent, as a float.
        float GetStep() const;

        int m_StepExp = 0;
        int m_Precision = -5;
        float m_Max = 0.0f;
        bool m_bHasMax = false;
        float m_Min = 0.0f;
        bool m_bHasMin = false;
        std::vector<CNamedValue> m_NamedValues;
        int m_Type = TypeFloat;
        bool m_bArray = false;
        bool m_bDisabled = false;
    };

    // One element of a leaf.
    class CValue
    {
    public:
        CValue(float value, const CLeafParams* pParams, bool nameAllowed);

        void SetValue(float value);
        void Clamp();
        bool IsModified() const;
        bool IsNear(float value) const;
        bool GetBool() const;
        int FindNamedValue() const;
        // The element as the panel shows it.
        std::string GetText() const;
        bool SetShowName(bool show);
        // Reads the typed text as a number into the value (clamped) and
        // empties it; true when the whole text was one number, false for an
        // empty text.
        bool ApplyEditText();

        float m_SavedValue;
        float m_Value;
        bool m_bUsed;
        const CLeafParams* m_pParams;
        bool m_bShowName;
        bool m_bNameAllowed;
        std::string m_EditText;
    };

    // A located panel line.
    class CLineRef
    {
    public:
        CNode* m_pNode = nullptr;
        int m_Element = 0;
        std::string m_Path;
    };

    class CNode
    {
    public:
        CNode() = default;
        CNode(const CNode&) = delete;
        CNode& operator=(const CNode&) = delete;
        virtual ~CNode() = default;

        virtual int GetType() const = 0;  // 0 branch, 1 leaf
        virtual void SetOpen(bool open) { m_bOpen = open; }
        virtual bool IsOpen() const { return m_bOpen; }
        // Panel lines of the node and everything shown below it.
        virtual int GetLineCount() const = 0;
        virtual CLineRef FindLine(int line, const std::string& prefix) = 0;
        // Draws the node's lines that lie within the panel's shown lines
        // around the selected one; line is the node's own line number.
        virtual void Draw(IPanelCanvas& canvas, const CPanelSettings& settings, int line, int depth,
                          const std::string& name, int curLine, bool showDetails) = 0;
        // The writer appends text with "\n" line ends; Save turns them into
        // CR LF as the built-in text has them.
        virtual void WriteValues(std::string& out, const std::string& path) const = 0;
        virtual void WriteState(std::string& out, const std::string& path) const = 0;
        virtual bool IsDisabled() const = 0;
        virtual bool IsVisible() const = 0;
        virtual void Disable() = 0;
        virtual void SetFilterMatch(bool match) = 0;

        bool m_bOpen = false;
        bool m_bActive = false;
    };

    class CLeaf : public CNode
    {
    public:
        int GetType() const override { return 1; }
        int GetLineCount() const override;
        CLineRef FindLine(int line, const std::string& prefix) override;
        void Draw(IPanelCanvas& canvas, const CPanelSettings& settings, int line, int depth, const std::string& name,
                  int curLine, bool showDetails) override;
        void WriteValues(std::string& out, const std::string& path) const override;
        void WriteState(std::string& out, const std::string& path) const override;
        bool IsDisabled() const override { return m_Params.m_bDisabled; }
        bool IsVisible() const override { return !m_Params.m_bDisabled && m_bFilterMatch; }
        void Disable() override { m_Params.m_bDisabled = true; }
        void SetFilterMatch(bool match) override { m_bFilterMatch = match; }

        // Replaces parameters and elements; every element starts unread.
        void Assign(const CLeafParams& params, const std::vector<float>& values);
        void SetParams(const CLeafParams& params);
        bool IsModified() const;
        void ChangeStepExp(int delta);
        void StepValue(int element, int direction);
        bool SetShowName(int element, bool show);
        bool GetShowName(int element) const;
        void InsertValue(int after);
        void RemoveValue(int element);
        bool IsArray() const { return m_Params.m_bArray; }
        void SetCurElement(int element) { m_CurElement = element; }
        // Copies every element's current value into its saved value.
        void MarkSaved();

        // Value accessors for code; each enables the leaf first.
        std::vector<CValue>& GetElements();
        CValue& GetFirstElement();
        std::vector<float> UseAllValues();
        float* UseFirstValue();

        bool m_bFilterMatch = true;
        CLeafParams m_Params;
        std::vector<CValue> m_Values;
        int m_CurElement = 0;
    };

    class CBranch : public CNode
    {
    public:
        // Linked lists: a node never moves while the tree lives, so pointers
        // to nodes and to leaf parameters stay valid.
        typedef std::list<std::pair<std::string, CBranch>> BranchList;
        typedef std::list<std::pair<std::string, CLeaf>> LeafList;

        int GetType() const override { return 0; }
        void SetOpen(bool open) override;
        bool IsOpen() const override;
        int GetLineCount() const override;
        CLineRef FindLine(int line, const std::string& prefix) override;
        void Draw(IPanelCanvas& canvas, const CPanelSettings& settings, int line, int depth, const std::string& name,
                  int curLine, bool showDetails) override;
        void WriteValues(std::string& out, const std::string& path) const override;
        void WriteState(std::string& out, const std::string& path) const override;
        bool IsDisabled() const override;
        bool IsVisible() const override;
        void Disable() override;
        void SetFilterMatch(bool match) override;

        CBranch* FindBranch(const std::string& name);
        CLeaf* FindLeaf(const std::string& name);
        // Appends a new child at the end of its list.
        CBranch& AddBranch(const std::string& name);
        CLeaf& AddLeaf(const std::string& name);

        bool IsModified() const;
        void SetOpenAll(bool open);
        void ClearActive();
        void OpenPath(Parts::const_iterator first, Parts::const_iterator last);
        int LineIndexOf(Parts::const_iterator first, Parts::const_iterator last, int element) const;
        // Marks the leaves that pass the name filter's words (upper-case
        // names containing them, a word per branch level) and unfolds the
        // branches that hold them.
        void ApplyFilter(Parts::const_iterator first, Parts::const_iterator last);
        // Clears the filter's unfolding of this branch and every branch below.
        void ClearFilterOpen();
        void MarkSaved();

        // Add children only through AddBranch and AddLeaf, which keep the
        // name index beside the lists.
        BranchList m_Branches;
        LeafList m_Leaves;
        bool m_bRoot = false;
        bool m_bFilterOpen = false;

    private:
        bool IsFilterOpenBelow() const;

        // Children by name: a branch may hold tens of thousands, and finding
        // one must not walk its siblings. The keys are the names in the
        // lists, whose nodes never move.
        std::unordered_map<std::string_view, CBranch*> m_BranchIndex;
        std::unordered_map<std::string_view, CLeaf*> m_LeafIndex;
    };

    // Splits dotted paths and finds or creates their leaves.
    class CPathResolver
    {
    public:
        explicit CPathResolver(CBranch* pRoot) : m_pRoot(pRoot) {}
        // Splits at "."; a run of dots counts as one separator.
        const Parts& Split(const std::string& path);
        CLeaf* GetLeaf(const std::string& path, bool array);
        bool Exists(const std::string& path);

        CBranch* m_pRoot;
        Parts m_Parts;
    };

    // The panel's name filter: dot-separated words typed with Ctrl held.
    class CVisibleFilter
    {
    public:
        explicit CVisibleFilter(CBranch* pRoot) : m_pRoot(pRoot) {}
        // Each edit applies the filter to the tree at once.
        bool Clear();
        bool AddChar(char c);
        bool SetText(const std::string& text);
        // True at once, applying nothing, when the text is already empty.
        bool Backspace();
        // Reads the words, marks the tree and rewrites the text from the
        // words; true when the whole text was read.
        bool Apply();

        CBranch* m_pRoot;
        Parts m_Words;
        std::string m_Text;
    };

    // What the panel looks like, read from the leaves under a prefix.
    class CPanelSettings
    {
    public:
        // Positions and sizes read from tuning values are kept within these:
        // nothing beyond them is on any screen, and the panel's integer
        // arithmetic stays far from overflowing.
        static constexpr float MaxCoordinate = 32768.0f;
        static constexpr float MaxFontScale = 256.0f;
        static constexpr float MaxShownLines = 1000.0f;

        // Colours are red, green, blue, alpha.
        float m_ActiveAdd[4] = {0.79f, 0.65f, 0.65f, 1.0f};
        float m_Branches[4] = {0.64f, 0.40f, 0.0f, 1.0f};
        float m_Leaves[4] = {0.16f, 0.60f, 0.05f, 1.0f};
        float m_Values[4] = {0.40f, 0.22f, 0.50f, 1.0f};
        float m_Details[4] = {0.18f, 0.22f, 0.51f, 1.0f};
        float m_BackgroundColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float m_Filter[4] = {0.80f, 0.70f, 0.50f, 1.0f};
        float m_Path[4] = {0.70f, 0.20f, 0.0f, 1.0f};
        bool m_bEnableBackground = true;
        float m_BackgroundDisplX = 3.0f;
        float m_BackgroundDisplY = 5.0f;
        int m_TabShift = 15;  // pixels per depth level
        float m_FontScale = 1.0f;
        float m_PosX = 10.0f;
        float m_PosY = 240.0f;
        int m_ShowedLines = 7;  // lines drawn above and below the selected one
    };

    // Where the panel draws: the frame's text batch, which is drawn later in
    // the frame, and screen rectangles, which are drawn at once (so they lie
    // behind the text).
    class IPanelCanvas
    {
    public:
        virtual ~IPanelCanvas() = default;
        // Adds a text at a pixel position; returns its width in whole pixels.
        virtual int AddText(const std::string& text, float x, float y, const float color[4], float scale) = 0;
        virtual void DrawRect(int left, int top, int right, int bottom, const float color[4]) = 0;
        // The batch font's line height in pixels.
        virtual int GetLineHeight() const = 0;
    };

    // The parser of tuning-text lines with its per-line state (TuningText.cpp).
    class CStructLoader
    {
    public:
        explicit CStructLoader(CBranch* pRoot);
        ~CStructLoader();
        CStructLoader(const CStructLoader&) = delete;
        CStructLoader& operator=(const CStructLoader&) = delete;

        // Parses one line and applies it to the tree; true when a statement
        // was recognised at its start.
        bool ParseLine(const char* first, const char* last, int mode);

        CBranch* m_pRoot;
        int m_Mode = ModeLoadDisabled;
        CLeafParams m_Params;
        std::vector<float> m_Values;
        Parts m_Path;
        std::string m_Name;
        Parts m_ActivePath;

    private:
        class CGrammar;
        std::unique_ptr<CGrammar> m_pGrammar;
    };

    class CRedirect
    {
    public:
        std::regex m_Pattern;
        std::string m_Format;  // sed style: "&", "\0" to "\9", "\x" for x
    };

    typedef std::function<void(float)> Callback1;
    typedef std::function<void(float, float)> Callback2;
    typedef std::function<void(float, float, float)> Callback3;
    typedef std::function<void(float, float, float, float)> Callback4;
    typedef std::function<void(float, float, float, float, float)> Callback5;

    // A callback over N paths; stored once under each of its paths.
    template <typename Func, size_t N>
    class TMultiCallback
    {
    public:
        Func m_Func;
        std::array<std::string, N> m_Paths;
    };
    typedef TMultiCallback<Callback2, 2> CCallback2;
    typedef TMultiCallback<Callback3, 3> CCallback3;
    typedef TMultiCallback<Callback4, 4> CCallback4;
    typedef TMultiCallback<Callback5, 5> CCallback5;

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    void SetChangeHandler(CChangeHandler* pHandler) { m_pChangeHandler = pHandler; }

    // --- Tuning text (TuningText.cpp) ---
    bool ParseLine(const std::string& line, int mode);
    // Resource "CONTROLFILE" 108 of the program's own module; stops at the
    // first line that does not parse.
    bool LoadFromResource();
    // The resource loader's work on a text in memory: split at "\n", parse
    // in order until a line fails, then unfold the root and select the
    // active line.
    bool LoadText(const char* data, size_t size, int mode);
    // A tuning file in lines of at most 1023 characters (a longer line is
    // parsed in pieces); a line that does not parse is logged and skipped.
    bool LoadFromFile(const char* fileName, int mode);
    // The file when it exists, else resource "CONTROLFILE" resourceId.
    bool Load(const char* fileName, int resourceId, int mode);
    // A file of the main storage read as strings (CR and LF each end one);
    // stops at the first line that does not parse.
    bool LoadStrings(const char* fileName, int mode);
    // Writes the tree through fileName + ".tmp", then rotates the backups
    // "%s.bak1" to "%s.bak5". False when any step fails.
    bool Save(const char* fileName);
    // The whole tree as tuning text, "\n" line ends.
    std::string WriteText() const;

    // --- Values and callbacks (TuningControl.cpp) ---
    CLeaf* GetLeaf(const std::string& path, bool array = false);
    bool Exists(const std::string& path);
    float* GetValuePtr(const std::string& path);
    float* GetValue(const std::string& path, float defaultValue);
    CValue* GetValueRecord(const std::string& path, float defaultValue);
    std::vector<float> GetValues(const std::string& path);

    void AddCallback(const std::string& path, const Callback1& func);
    void AddCallback2(const std::string& p1, const std::string& p2, const Callback2& func);
    void AddCallback3(const std::string& p1, const std::string& p2, const std::string& p3, const Callback3& func);
    void AddCallback4(const std::string& p1, const std::string& p2, const std::string& p3, const std::string& p4,
                      const Callback4& func);
    void AddCallback5(const std::string& p1, const std::string& p2, const std::string& p3, const std::string& p4,
                      const std::string& p5, const Callback5& func);
    void FireCallbacks(const std::string& path);
    void FireAllCallbacks();
    void ApplyPanelChange(float value, const std::string& path);
    void AddRedirect(const std::string& pattern, const std::string& replacement);
    // The path as the first matching rule rewrites it; empty when none matches.
    std::string ApplyRedirects(const std::string& path) const;
    void RemoveCallbacks(const std::string& pattern);
    bool IsModified() const { return m_Root.IsModified(); }

    // --- Selection of a panel line ---
    void MoveCursor(int delta);
    void SelectPath(const Parts& parts, int element);
    void SetAllOpen(bool open);

    // --- The panel (TuningPanel.cpp) ---
    // The header, then the tree's lines around the selected one.
    void DrawPanel(IPanelCanvas& canvas, const CPanelSettings& settings);
    // The selected path and, when one is typed, the filter.
    void DrawHeader(IPanelCanvas& canvas, const CPanelSettings& settings);
    // Reads the panel's look from the leaves under prefix ("Tuning"),
    // enabling and marking each as read.
    CPanelSettings ReadPanelSettings(const std::string& prefix);
    // A key press (virtual-key code) with Ctrl and Shift as the keyboard
    // holds them now.
    void OnKeyDown(unsigned key);
    void OnKeyDown(unsigned key, bool ctrl, bool shift);
    CVisibleFilter& GetFilter() { return *m_pFilter; }
    bool GetShowDetails() const { return m_bShowDetails; }

    // --- Tree operations ---
    static CLeaf* FindLeafByPath(CBranch* pRoot, const Parts& parts);
    static CBranch* FindBranchByPath(CBranch* pRoot, const Parts& parts);
    static void CreateLeaf(CBranch* pRoot, const Parts& parts, const CLeafParams& params,
                           const std::vector<float>& values);

    CBranch& GetRoot() { return m_Root; }
    const CBranch& GetRoot() const { return m_Root; }
    CNode* GetCurNode() const { return m_pCurNode; }
    int GetCurElement() const { return m_CurElement; }
    const std::string& GetCurPath() const { return m_CurPath; }
    int GetCurLine() const { return m_CurLine; }
    const Parts& GetActivePath() const { return m_pLoader->m_ActivePath; }

private:
    // The selected line's leaf, or null on a branch line.
    CLeaf* GetCurLeaf() const;
    // The selected element of the selected leaf, or null.
    CValue* GetCurValue() const;
    // Tells the tree's owner and callbacks that the panel changed the leaf.
    void ReportChange(CLeaf* pLeaf);
    // Selects the selected path again after the line model changed.
    void ReselectPath();

    // The value access rule: find or create the plain leaf, enable it, mark
    // its first element read and hand out that element's value.
    float* AccessValue(const std::string& path);
    // Ends every loader: root unfolded, the active line selected.
    void FinishLoad();
    bool ParseLine(const char* first, const char* last, int mode);
    template <typename Map>
    void FireMulti(const Map& callbacks, const std::string& path);
    template <typename Map>
    void FireAllMulti(const Map& callbacks);

    std::unique_ptr<CStructLoader> m_pLoader;
    std::unique_ptr<CPathResolver> m_pPathResolver;
    std::unique_ptr<CVisibleFilter> m_pFilter;
    CBranch m_Root;
    CChangeHandler* m_pChangeHandler = nullptr;
    CNode* m_pCurNode = nullptr;
    int m_CurElement = 0;
    std::string m_CurPath;
    int m_CurLine = 0;
    bool m_bShowDetails = true;

    std::multimap<std::string, Callback1> m_Callbacks1;
    std::multimap<std::string, CCallback2> m_Callbacks2;
    std::multimap<std::string, CCallback3> m_Callbacks3;
    std::multimap<std::string, CCallback4> m_Callbacks4;
    std::multimap<std::string, CCallback5> m_Callbacks5;
    std::list<CRedirect> m_Redirects;
};
