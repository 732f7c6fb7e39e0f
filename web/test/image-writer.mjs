// A small writer of X680x0 disk images for the page's tests and
// measurements: a Human68k file system with Human68k's own boot sector, as a
// bare 2HD floppy (XDF: 77 x 2 x 8 sectors of 1,024 bytes, FAT12) or wrapped
// in a SCSI hard disk image (HDS, FAT16), written from the public layouts
// alone, so that the page and ecgconv can be given the same image and compared.
//
// Paths are byte strings, one character a byte ("CG/\x95\x5C.ECG" is CG/表
// in Shift-JIS), folders separated by '/', names up to 18 + 3 bytes.
const SECTOR_BYTES = 1024;
const FAT_SECTOR = 1;
const FAT_COUNT = 2;
const ROOT_ENTRIES = 192;
const ATTRIBUTE_FOLDER = 0x10;
const ATTRIBUTE_ARCHIVE = 0x20;

// A volume's shape: its sectors, sectors a cluster and sectors a FAT.
export const TWO_HD = { sectors: 1232, sectorsPerCluster: 1, fatSectors: 2 };
// A hard disk volume of `megabytes` MiB, 4 KiB clusters: a 16-bit FAT.
export function hardDiskLayout(megabytes) {
  const sectors = megabytes * 1024;
  return { sectors, sectorsPerCluster: 4, fatSectors: Math.ceil(((sectors / 4 + 2) * 2) / SECTOR_BYTES) };
}

function geometry(layout) {
  const rootSector = FAT_SECTOR + FAT_COUNT * layout.fatSectors;
  const dataSector = rootSector + (ROOT_ENTRIES * 32) / SECTOR_BYTES;
  const clusters = Math.floor((layout.sectors - dataSector) / layout.sectorsPerCluster);
  const fatBits = clusters < 4085 ? 12 : 16;
  return { ...layout, rootSector, dataSector, fatBits, endOfChain: fatBits === 12 ? 0xfff : 0xffff };
}

// Sets FAT entry `cluster` to `value` in every copy of the FAT of the volume `image`.
export function setFat(image, cluster, value, layout = TWO_HD) {
  const { fatSectors, fatBits } = geometry(layout);
  for (let copy = 0; copy < FAT_COUNT; copy++) {
    const fat = (FAT_SECTOR + copy * fatSectors) * SECTOR_BYTES;
    if (fatBits === 16) {
      image[fat + 2 * cluster] = value & 0xff;
      image[fat + 2 * cluster + 1] = value >> 8;
      continue;
    }
    const at = fat + Math.floor((cluster * 3) / 2);
    const word = image[at] | (image[at + 1] << 8);
    const next = cluster & 1 ? (word & 0x000f) | (value << 4) : (word & 0xf000) | value;
    image[at] = next & 0xff;
    image[at + 1] = next >> 8;
  }
}

// A DIM image of a 2HD volume: its 256-byte header marks each track
// (cylinder * 2 + head, 8 KiB) present but those of `missing`, which it
// leaves out.
export function dim(volume, missing = []) {
  const trackBytes = 8 * SECTOR_BYTES;
  const tracks = volume.length / trackBytes;
  const header = new Uint8Array(256);
  for (let track = 0; track < tracks; track++) header[1 + track] = missing.includes(track) ? 0 : 1;
  header.set(bytesOf('DIFC HEADER  '), 0xab);
  const present = [];
  for (let track = 0; track < tracks; track++) {
    if (!missing.includes(track)) present.push(volume.subarray(track * trackBytes, (track + 1) * trackBytes));
  }
  const image = new Uint8Array(256 + present.length * trackBytes);
  image.set(header);
  present.forEach((track, i) => image.set(track, 256 + i * trackBytes));
  return image;
}

// The track of a 2HD volume that holds `cluster`.
export const trackOfCluster = (cluster) => Math.floor(((geometry(TWO_HD).dataSector + cluster - 2) * SECTOR_BYTES) / (8 * SECTOR_BYTES));

// A SCSI hard disk image holding `volume` as its one Human68k partition.
export function hds(volume) {
  const start = 32;  // in 1,024-byte records, past the disk's header and partition table
  const image = new Uint8Array(start * 1024 + volume.length);
  const view = new DataView(image.buffer);
  image.set(bytesOf('X68SCSI1'), 0);
  image.set(bytesOf('X68K'), 0x800);
  image.set(bytesOf('Human68k'), 0x810);
  view.setUint32(0x818, start);
  view.setUint32(0x81c, volume.length / 1024);
  image.set(volume, start * 1024);
  return image;
}

// A D88 image of a 2HD volume: its 0x2B0-byte header (the disk's size at
// 0x1C, each track's offset from 0x20), then each track's eight sectors,
// each with its 16-byte header (C, H, R, N = 3 for 1,024 bytes, the
// track's sector count, the data's length), in the order 1 4 7 2 5 8 3 6.
// Two of them back to back are a set, as emulators save one.
export function d88(volume) {
  const order = [1, 4, 7, 2, 5, 8, 3, 6];
  const tracks = volume.length / (8 * SECTOR_BYTES);
  const image = new Uint8Array(0x2b0 + tracks * 8 * (16 + SECTOR_BYTES));
  const view = new DataView(image.buffer);
  image.set(bytesOf('VEMLOT TEST'), 0);
  image[0x1b] = 0x20;  // 2HD
  let at = 0x2b0;
  for (let track = 0; track < tracks; track++) {
    view.setUint32(0x20 + 4 * track, at, true);
    for (const sector of order) {
      image.set([track >> 1, track & 1, sector, 3], at);
      view.setUint16(at + 4, order.length, true);
      view.setUint16(at + 14, SECTOR_BYTES, true);
      const from = (track * 8 + sector - 1) * SECTOR_BYTES;
      image.set(volume.subarray(from, from + SECTOR_BYTES), at + 16);
      at += 16 + SECTOR_BYTES;
    }
  }
  view.setUint32(0x1c, image.length, true);
  return image;
}

function bytesOf(text) {
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

// The 32-byte folder entry of `name` (a byte string): 8 bytes of name, 3 of
// extension, the name's bytes past 8 at +0x0C.
function folderEntry(name, { attributes, cluster, size, deleted = false }) {
  const entry = new Uint8Array(32);
  const dot = name.startsWith('.') ? -1 : name.lastIndexOf('.');  // "." and ".." are names, not extensions
  const base = bytesOf(dot > 0 ? name.slice(0, dot) : name);
  const extension = bytesOf(dot > 0 ? name.slice(dot + 1) : '');
  if (base.length > 18 || extension.length > 3) throw new Error(`${name}: longer than 18 + 3`);
  entry.fill(0x20, 0, 11);
  entry.set(base.subarray(0, 8), 0);
  entry.set(extension, 8);
  entry.set(base.subarray(8), 0x0c);
  if (deleted) entry[0] = 0xe5;
  entry[0x0b] = attributes;
  const view = new DataView(entry.buffer);
  view.setUint16(0x16, (12 << 11) | (34 << 5), true);  // 12:34
  view.setUint16(0x18, ((1993 - 1980) << 9) | (3 << 5) | 1, true);  // 1993-03-01
  view.setUint16(0x1a, cluster, true);
  view.setUint32(0x1c, size, true);
  return entry;
}

export class VolumeWriter {
  constructor(layout = TWO_HD) {
    this.layout = layout;
    this.root = { folder: true, children: new Map() };
  }

  node(path, make) {
    const names = path.split('/');
    let node = this.root;
    for (const [i, name] of names.entries()) {
      if (!node.children.has(name)) node.children.set(name, i < names.length - 1 ? { folder: true, children: new Map() } : make());
      node = node.children.get(name);
    }
    return node;
  }

  // A file; a fragmented one's clusters are chained in falling order.
  addFile(path, content, { fragmented = false } = {}) {
    this.node(path, () => ({ content, fragmented }));
  }

  // An entry marked deleted, its content left in clusters the FAT calls free.
  addDeleted(path, content) {
    this.node(path, () => ({ content, deleted: true }));
  }

  // The image's bytes, and the clusters each file's chain holds by path.
  build() {
    const { layout } = this;
    const { sectors, sectorsPerCluster, fatSectors, rootSector, dataSector, endOfChain } = geometry(layout);
    const clusterBytes = sectorsPerCluster * SECTOR_BYTES;
    const clusterOffset = (cluster) => (dataSector + (cluster - 2) * sectorsPerCluster) * SECTOR_BYTES;
    const image = new Uint8Array(sectors * SECTOR_BYTES);
    const boot = new DataView(image.buffer, 0, SECTOR_BYTES);
    image[0] = 0x60;  // a 68000 branch: Human68k's boot sector
    boot.setUint16(0x12, SECTOR_BYTES);
    image[0x14] = sectorsPerCluster;
    image[0x15] = FAT_COUNT;
    boot.setUint16(0x16, 1);
    boot.setUint16(0x18, ROOT_ENTRIES);
    if (sectors < 0x10000) boot.setUint16(0x1a, sectors);
    else boot.setUint32(0x1e, sectors);
    image[0x1c] = 0xfe;
    image[0x1d] = fatSectors;
    const setEntry = (cluster, value) => setFat(image, cluster, value, layout);
    setEntry(0, endOfChain - 1);
    setEntry(1, endOfChain);
    const chains = new Map();
    let next = 2;
    const take = (count) => Array.from({ length: count }, () => next++);
    const writeChildren = (node, at, path, parent) => {
      let slot = at;
      for (const [name, child] of node.children) {
        const childPath = path ? `${path}/${name}` : name;
        if (child.folder) {
          const [cluster] = take(1);
          setEntry(cluster, endOfChain);
          image.set(folderEntry(name, { attributes: ATTRIBUTE_FOLDER, cluster, size: 0 }), slot);
          const own = clusterOffset(cluster);
          image.set(folderEntry('.', { attributes: ATTRIBUTE_FOLDER, cluster, size: 0 }), own);
          image.set(folderEntry('..', { attributes: ATTRIBUTE_FOLDER, cluster: parent, size: 0 }), own + 32);
          writeChildren(child, own + 64, childPath, cluster);
        } else {
          const clusters = take(Math.ceil(child.content.length / clusterBytes));
          const chain = child.fragmented ? [...clusters].reverse() : clusters;
          chain.forEach((cluster, i) => {
            image.set(child.content.subarray(i * clusterBytes, (i + 1) * clusterBytes), clusterOffset(cluster));
            if (!child.deleted) setEntry(cluster, i + 1 < chain.length ? chain[i + 1] : endOfChain);
          });
          const entry = { attributes: ATTRIBUTE_ARCHIVE, cluster: chain[0] ?? 0, size: child.content.length };
          image.set(folderEntry(name, { ...entry, deleted: child.deleted }), slot);
          if (!child.deleted) chains.set(childPath, chain);
        }
        slot += 32;
      }
    };
    writeChildren(this.root, rootSector * SECTOR_BYTES, '', 0);
    return { image, chains };
  }
}
