// The found-entry tree: placeholders for folders not met yet, orphans and parent cycles given a place in
// Lost+Found, and the conversion into the result tree (order kept, names moved, any depth).
#include <gtest/gtest.h>

#include <set>

#include "core/bytes/Utf16.h"
#include "filesystems/FoundEntryTree.h"
#include "session/ScanInfo.h"
#include "tests/filesystems/FsTestSupport.h"

namespace kovra {
namespace {

FsNode* Node(const char16_t* name, uint32_t id, uint32_t parentId, uint8_t attributes) {
  auto* n = new FsNode;
  SetFsNodeName(*n, name);
  n->m_nId = id;
  n->m_nParentId = parentId;
  n->m_nAttributes = attributes;
  return n;
}

std::vector<std::u16string> ChildNames(const FsNode* folder) {
  std::vector<std::u16string> names;
  for (const FsNode* c = folder->m_pFirstChild; c; c = c->m_pNextSibling) names.emplace_back(c->Name());
  return names;
}

// Paths of every node reachable from the data root; fails on a node met twice.
std::set<std::string> Reachable(const FsNode* root) {
  std::set<std::string> out;
  std::set<const FsNode*> seen;
  std::vector<std::pair<const FsNode*, std::string>> pending{{root, "Data"}};
  while (!pending.empty()) {
    auto [n, path] = pending.back();
    pending.pop_back();
    EXPECT_TRUE(seen.insert(n).second) << "met twice: " << path;
    out.insert(path);
    for (const FsNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) {
      EXPECT_EQ(c->m_pParent, n);
      pending.emplace_back(c, path + "/" + Utf16ToUtf8(c->Name()));
    }
  }
  return out;
}

TEST(FoundEntryTree, StartsWithDataAndLostFound) {
  CFoundEntryTree tree(5);
  EXPECT_EQ(tree.DataRoot()->Name(), u"Data");
  EXPECT_EQ(tree.DataRoot()->m_nAttributes, 3);
  EXPECT_EQ(tree.DataRoot()->m_nId, 5u);
  EXPECT_EQ(tree.LostFound()->Name(), u"Lost+Found");
  EXPECT_EQ(tree.LostFound()->m_nNameLength, 10);
  EXPECT_EQ(tree.LostFound()->m_nAttributes, 2);
  EXPECT_EQ(tree.LostFound()->m_nParentId, 5u);
  EXPECT_EQ(tree.Index().Find(0), tree.LostFound());
  EXPECT_EQ(tree.Index().Find(5), tree.DataRoot());
}

TEST(FoundEntryTree, PlaceholderIsFilledWhenItsFolderAppearsLater) {
  CFoundEntryTree tree(5);
  tree.AttachToParent(Node(u"a.jpg", 100, 1234, kFsInUse));
  FsNode* placeholder = tree.Index().Find(1234);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->Name(), u"#1234");
  EXPECT_EQ(placeholder->m_nNameLength, 5);
  EXPECT_EQ(placeholder->m_nAttributes, kFsFolder);
  EXPECT_EQ(placeholder->m_nParentId, kFsUnknownParent);
  EXPECT_EQ(ChildNames(placeholder), std::vector<std::u16string>{u"a.jpg"});

  // The folder's own record: the placeholder takes over and goes below its parent.
  FsNode* folder = Node(u"Photos", 1234, 5, kFsInUse | kFsFolder);
  FsNode* held = tree.FindOrAddDirectory(folder);
  ASSERT_EQ(held, placeholder);
  SetFsNodeName(*held, folder->Name());
  held->m_nAttributes = folder->m_nAttributes;
  held->m_nParentId = folder->m_nParentId;
  delete folder;
  tree.AttachToParent(held);
  tree.MoveOrphansToLostFound();
  EXPECT_EQ(Reachable(tree.DataRoot()),
            (std::set<std::string>{"Data", "Data/Lost+Found", "Data/Photos", "Data/Photos/a.jpg"}));
}

TEST(FoundEntryTree, OrphansAndParentIdZeroLandInLostFound) {
  CFoundEntryTree tree(5);
  tree.AttachToParent(Node(u"gone.jpg", 100, 777, 0));  // parent record reused: #777
  tree.AttachToParent(Node(u"nameless.dat", 101, 0, 0));
  tree.MoveOrphansToLostFound();
  EXPECT_EQ(Reachable(tree.DataRoot()),
            (std::set<std::string>{"Data", "Data/Lost+Found", "Data/Lost+Found/#777", "Data/Lost+Found/#777/gone.jpg",
                                   "Data/Lost+Found/nameless.dat"}));
  EXPECT_EQ(tree.Index().Find(777)->m_nParentId, 0u);
}

TEST(FoundEntryTree, ParentCyclesAndSelfReferencesEndBelowLostFound) {
  CFoundEntryTree tree(5);
  // Folders 10 and 11 name each other as parent, 12 names itself, 13 hangs below the cycle.
  for (FsNode* n : {Node(u"A", 10, 11, 3), Node(u"B", 11, 10, 3), Node(u"Self", 12, 12, 3), Node(u"C", 13, 10, 3)}) {
    FsNode* held = tree.FindOrAddDirectory(n);
    if (held != n) {
      SetFsNodeName(*held, n->Name());
      held->m_nParentId = n->m_nParentId;
      held->m_nAttributes = n->m_nAttributes;
      delete n;
    }
    tree.AttachToParent(held);
  }
  tree.AttachToParent(Node(u"file", 50, 13, 1));
  tree.MoveOrphansToLostFound();
  const std::set<std::string> paths = Reachable(tree.DataRoot());
  EXPECT_EQ(paths.size(), 7u);  // Data, Lost+Found, A, B, C, Self, file, nothing twice
  EXPECT_TRUE(paths.count("Data/Lost+Found/Self"));
  // The cycle is cut once; which member ends up on top follows the id order.
  EXPECT_TRUE(paths.count("Data/Lost+Found/A/B") || paths.count("Data/Lost+Found/B/A"));
  bool fileFound = false;
  for (const auto& p : paths) fileFound |= p.size() >= 7 && p.compare(p.size() - 7, 7, "/C/file") == 0;
  EXPECT_TRUE(fileFound);

  // The conversion terminates and carries everything over.
  ResultNode result;
  FsNode* root = tree.ReleaseDataRoot();
  EXPECT_EQ(ConvertToResultTree(root, &result), 6u);
  FreeFsChain(root);
}

TEST(FoundEntryTree, ConversionKeepsOrderMovesNamesAndCopiesFields) {
  CFoundEntryTree tree(2);
  FsNode* folder = Node(u"Folder", 40, 2, 3);
  PushFrontChild(tree.DataRoot(), folder);
  FsNode* file = Node(u"b.txt", 41, 40, 1);
  file->m_nSize = 1234;
  file->m_nRecordSector = 99;
  file->m_nCreatedDate = 0x5021;
  file->m_nModifiedDate = 0x5022;
  file->m_nAttributes = kFsInUse | kFsChainValid;
  PushFrontChild(folder, file);
  PushFrontChild(folder, Node(u"a.txt", 42, 40, 0));

  ResultNode data;
  FsNode* root = tree.ReleaseDataRoot();
  EXPECT_EQ(ConvertToResultTree(root, &data), 4u);
  EXPECT_EQ(root->m_pFirstChild, nullptr);
  FreeFsChain(root);
  const auto nodes = test::NodesByPath(data);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(data.m_pFirstChild->Name(), u"Folder");  // Folder was put in front of Lost+Found
  const ResultNode* b = nodes.at("Folder/b.txt");
  EXPECT_EQ(nodes.at("Folder")->m_pFirstChild, nodes.at("Folder/a.txt"));
  EXPECT_EQ(b->m_nSize, 1234u);
  EXPECT_EQ(b->m_nStart, 99u);
  EXPECT_EQ(b->m_nId, 41u);
  EXPECT_EQ(b->m_nParentId, 40u);
  EXPECT_EQ(b->m_nCreatedDate, 0x5021);
  EXPECT_EQ(b->m_nModifiedDate, 0x5022);
  EXPECT_EQ(b->m_nAttributes, kFsInUse | kFsChainValid);
  EXPECT_EQ(b->m_nNameLength, 5);
  EXPECT_EQ(b->m_pParent, nodes.at("Folder"));
  EXPECT_EQ(b->m_nEnd, 0u);
  EXPECT_EQ(b->m_nOrigin, 0);
}

// The readers put each entry in front; the listing and the recovery want the order the volume has.
TEST(FoundEntryTree, ReadingOrderIsRestoredWithLostFoundLast) {
  CFoundEntryTree tree(2);
  FsNode* folder = Node(u"DCIM", 40, 2, 3);
  for (const char16_t* name : {u"a.jpg", u"DCIM", u"z.txt"}) {  // as a reader meets them
    FsNode* n = std::u16string_view(name) == u"DCIM" ? folder : Node(name, 50, 2, 1);
    PushFrontChild(tree.DataRoot(), n);
  }
  for (const char16_t* name : {u"1.jpg", u"2.jpg", u"3.jpg"}) PushFrontChild(folder, Node(name, 60, 40, 1));
  RestoreReadingOrder(tree.DataRoot(), tree.LostFound());
  EXPECT_EQ(ChildNames(tree.DataRoot()), (std::vector<std::u16string>{u"a.jpg", u"DCIM", u"z.txt", u"Lost+Found"}));
  EXPECT_EQ(ChildNames(folder), (std::vector<std::u16string>{u"1.jpg", u"2.jpg", u"3.jpg"}));
  Reachable(tree.DataRoot());  // every parent link still right
}

// A damaged name with NUL units (a FAT short name "AB<NUL>CD   TXT", a long or NTFS name) was shown and
// saved whole, but loaded back cut at the first NUL.
TEST(FoundEntryTree, NamesWithNulUnitsAreTheSameAfterASaveAndLoad) {
  const struct {
    std::u16string m_name;
    std::u16string m_shown;
  } cases[] = {
      {std::u16string(u"AB\0CD.TXT", 9), u"AB_CD.TXT"},
      {std::u16string(u"\0\0x", 3), u"__x"},
      {std::u16string(u"end\0", 4), u"end_"},
  };
  for (const auto& c : cases) {
    CFoundEntryTree tree(2);
    PushFrontChild(tree.DataRoot(), Node(c.m_name.c_str(), 40, 2, 1));
    SetFsNodeName(*tree.DataRoot()->m_pFirstChild, c.m_name);
    ResultNode data;
    FsNode* root = tree.ReleaseDataRoot();
    ConvertToResultTree(root, &data);
    FreeFsChain(root);
    EXPECT_EQ(data.m_pFirstChild->Name(), c.m_shown);

    std::vector<uint8_t> saved;
    WriteNodeList(data, saved);
    ResultNode loaded;
    CScanInfoReader in(ByteView(saved.data(), saved.size()));
    ASSERT_TRUE(ReadNodeList(loaded, in));
    EXPECT_EQ(loaded.m_pFirstChild->Name(), c.m_shown);
  }
}

TEST(FoundEntryTree, DeepFoldersConvertWithoutRecursion) {
  CFoundEntryTree tree(2);
  FsNode* parent = tree.DataRoot();
  for (uint32_t i = 0; i < 200000; ++i) {
    FsNode* n = Node(u"d", 100 + i, parent->m_nId, 3);
    PushFrontChild(parent, n);
    parent = n;
  }
  ResultNode data;
  FsNode* root = tree.ReleaseDataRoot();
  EXPECT_EQ(ConvertToResultTree(root, &data), 200001u);
  FreeFsChain(root);
}

}  // namespace
}  // namespace kovra
