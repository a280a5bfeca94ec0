# Sources compiled on their own in a unity build (paths from the source folder): their file-local
# names clash with those of a file they could share a unit with. A file leaves this list once its
# names carry its own prefix or namespace (test files: a namespace named after the file around
# their anonymous one); a definition copied into two files becomes one shared definition.
set(KV_UNITY_SKIP
  # Block, FileHeader, readBlock, joinVolumes, ... as in Rar4Reader.cpp
  platform/unrar/Rar5Reader.cpp
  # nodeWithPrimitive, str: XmlElement.cpp
  Classes/XmlModel/XmlNode.cpp
  # realPath: FtpConnection.cpp
  libs/ftpserver/Classes/FtpListing.cpp
)
