/*
 * Turns a plain record of a compiled shader file into bytes on disk and hands those bytes back. A
 * test fills a spec, usually changes one field, and calls write(), which puts the fields out in
 * the order of the format: header, buffers with their constants, image and RW image names, three
 * tables of link sets, five code tables, techniques, computes. Counts come from the vectors'
 * sizes, while sizes, offsets, slots and indexes go out as given, even when they contradict each
 * other. The default spec has one empty set in each link table, so set index 0 is valid without
 * any setup.
 */
#pragma once
// Compiled shader files for the tests, written with the engine's own File codings: one readable
// record per file, every field of the format settable so that a test can break exactly one.
#include "File/File.h"
#include "Misc/Str.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TG::Fixture {

struct ShaderFileSpec {
   struct Translation { std::int32_t cpuOffset, gpuOffset, size; };
   struct Constant {
      std::string              name;
      std::uint32_t            cpuSize = 0, gpuSize = 0, elements = 0;
      std::vector<Translation> translation;       // elements 2 or more: the first element's entries
      std::uint16_t            gpuStride = 0, cpuStride = 0; // written for elements 2 or more
      std::vector<std::uint8_t> defaults;         // written when not empty: gpuSize bytes expected
   };
   struct Buffer {
      std::string           name;
      std::uint32_t         size = 0;
      std::uint8_t          slot = 255;
      std::vector<Constant> constants;
   };
   struct Link { std::uint8_t slot; std::uint16_t index; };
   using LinkSet = std::vector<Link>;
   // A code of -1 marks a stage the technique does not use; other values index the code table of
   // that stage.
   struct StageRef { std::int32_t code = -1; std::uint16_t bufferSet = 0, imageSet = 0; };
   struct Technique {
      std::string                name;
      std::array<StageRef, 4>    stages{};
      std::vector<std::uint16_t> buffers;
      std::vector<std::pair<std::uint32_t, std::int32_t>> spec;
   };
   struct Compute {
      std::string                name;
      std::int32_t               code = 0;
      std::uint16_t              bufferSet = 0, imageSet = 0, rwImageSet = 0;
      std::vector<std::uint16_t> buffers;
      std::vector<std::pair<std::uint32_t, std::int32_t>> spec;
   };

   std::string                                  magic = "SHDR";
   std::uint8_t                                 format = 2;
   std::uint32_t                                specConstants = 1;
   std::vector<Buffer>                          buffers;
   std::vector<std::string>                     images, rwImages;
   std::vector<LinkSet>                         bufferSets{{}}, imageSets{{}}, rwImageSets{{}}; // one empty set each
   // One table of programs per stage, each program a run of bytes. A Technique refers to four
   // stages, one fewer than there are tables.
   std::array<std::vector<std::vector<std::uint8_t>>, 5> code{};
   std::vector<Technique>                       techniques;
   std::vector<Compute>                         computes;

   static void putLinks(File &f, const std::vector<LinkSet> &sets)
   {
      f.putVarUInt(std::uint32_t(sets.size()));
      for(const LinkSet &set : sets)
      {
         f.putVarUInt(std::uint32_t(set.size()));
         for(const Link &l : set) f.putByte(l.slot).putU16(l.index);
      }
   }
   static void putSpec(File &f, const std::vector<std::pair<std::uint32_t, std::int32_t>> &spec)
   {
      f.putVarUInt(std::uint32_t(spec.size()));
      for(const auto &[id, value] : spec) f.putVarUInt(id).putVarInt(value);
   }

   // The file as bytes: written to path, read back.
   std::vector<std::uint8_t> write(const std::string &path)const
   {
      File f;
      // A path that cannot be opened gives an empty vector instead of a test failure, so a caller
      // that needs the file has to notice that itself.
      if(!f.write(Str(path.c_str()))) return {};
      f.put(magic.data(), Int(magic.size()));
      f.putByte(format).putVarUInt(specConstants).putVarUInt(std::uint32_t(buffers.size()));
      for(const Buffer &b : buffers)
      {
         f.putStr(Str8(b.name.c_str())).putVarUInt(b.size).putByte(b.slot).putVarUInt(std::uint32_t(b.constants.size()));
         for(const Constant &c : b.constants)
         {
            f.putStr(Str8(c.name.c_str())).putUInt(c.cpuSize).putUInt(c.gpuSize).putUInt(c.elements);
            // Element counts 0 and 1 take the short layout, a variable-length entry count and no
            // strides. From 2 up, both strides and a 16-bit entry count are written, and the
            // entries describe the first element only.
            if(c.elements <= 1) f.putVarUInt(std::uint32_t(c.translation.size()));
            else                f.putU16(c.gpuStride).putU16(c.cpuStride).putU16(std::uint16_t(c.translation.size()));
            for(const Translation &t : c.translation) f.putUInt(std::uint32_t(t.cpuOffset)).putUInt(std::uint32_t(t.gpuOffset)).putUInt(std::uint32_t(t.size));
            // The byte only says whether defaults follow. Their length is not stored, so a vector
            // that is not gpuSize bytes long shifts everything after it for the reader.
            f.putByte(c.defaults.empty() ? 0 : 1);
            if(!c.defaults.empty()) f.put(c.defaults.data(), Int(c.defaults.size()));
         }
      }
      for(const auto *names : {&images, &rwImages})
      {
         f.putVarUInt(std::uint32_t(names->size()));
         for(const std::string &n : *names) f.putStr(Str8(n.c_str()));
      }
      putLinks(f, bufferSets);
      putLinks(f, imageSets);
      putLinks(f, rwImageSets);
      for(const auto &table : code)
      {
         f.putVarUInt(std::uint32_t(table.size()));
         for(const auto &program : table) { f.putVarUInt(std::uint32_t(program.size())); f.put(program.data(), Int(program.size())); }
      }
      f.putVarUInt(std::uint32_t(techniques.size()));
      for(const Technique &t : techniques)
      {
         f.putStr(Str8(t.name.c_str()));
         // Signed fields pass through an unsigned cast, so a code of -1 is stored as 0xFFFFFFFF.
         for(const StageRef &s : t.stages) f.putUInt(std::uint32_t(s.code)).putU16(s.bufferSet).putU16(s.imageSet);
         f.putVarUInt(std::uint32_t(t.buffers.size()));
         for(std::uint16_t i : t.buffers) f.putU16(i);
         // Under any flag other than 1 the list is left out altogether, without even a zero count.
         if(specConstants == 1) putSpec(f, t.spec);
      }
      f.putVarUInt(std::uint32_t(computes.size()));
      for(const Compute &c : computes)
      {
         f.putStr(Str8(c.name.c_str())).putUInt(std::uint32_t(c.code)).putU16(c.bufferSet).putU16(c.imageSet).putU16(c.rwImageSet);
         f.putVarUInt(std::uint32_t(c.buffers.size()));
         for(std::uint16_t i : c.buffers) f.putU16(i);
         if(specConstants == 1) putSpec(f, c.spec);
      }
      // Must come before the read back, or bytes still buffered in f would be missing from the
      // result.
      f.flush();
      f.del();
      std::ifstream in(path, std::ios::binary);
      // Stream buffer iterators take the bytes raw; formatted reading would skip those that look
      // like white space.
      return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
   }
};

} // namespace TG::Fixture
