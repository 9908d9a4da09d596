#pragma once
// Which kinds of file system, named by the type number fstatfs gives, a run treats as a file
// server's share, where a call may wait for the network:
// - network file systems proper: NFS, SMB/CIFS (both of the kernel's numbers), the older SMB and
//   NCP clients, AFS (kernel and OpenAFS), Coda, Ceph, 9P (also a virtual machine's host folder),
//   Lustre, OrangeFS, GPFS;
// - FUSE, whatever serves it: sshfs, the FUSE SMB clients, rclone, GlusterFS, s3fs and the like
// talk to a
//   server, and the kernel cannot tell them from a local one (ntfs-3g, bindfs). Every FUSE call
//   goes to a program and back, so many calls under way cost a local one little and save a
//   remote one most of its time.
// Cluster file systems on shared disks (GFS2, OCFS2) answer as a local disk does and stay local.

#include "base/file_system.h"

namespace tvx {

// The volume of a file system of type `type` (statfs's f_type).
VolumeInfo VolumeOfType(long type);

}  // namespace tvx
