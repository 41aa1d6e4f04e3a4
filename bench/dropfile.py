"""The drop file and configuration every benchmark starts the door with."""

# The configuration of a DOOR.SYS caller.
CONFIG = b"door.sys\r\nBench BBS\r\nSam\r\nSysop\r\n"
# 52 lines as a Linux BBS writes them, bare LF; COM1 names the caller's line.
DOOR_SYS = "\n".join([
    "COM1:", "38400", "8", "1", "38400", "Y", "N", "N", "Y",
    "ANN LEE", "Springfield, IL", "217-555-0100", "217-555-0199", "s3cret",
    "90", "40000", "12/31/93", "3600", "45", "GR", "24", "N", "1,2,3", "2",
    "12/31/99", "17", "Z", "12", "345", "0", "2048", "01/02/70",
    "/bbs/", "/bbs/gen/", "Sam Sysop", "Annie", "00:00", "Y", "N", "Y",
    "7", "0", "12-30-93", "20:00", "18:30", "999", "0", "1024", "2048",
    "Likes puzzles", "3", "5"]).encode() + b"\n"
