#!/usr/bin/python3
# An SMB1 client for what smbclient never sends: a null session set up the old way and
# OPEN_ANDX opens.
# Usage: smb1-andx.py HOST PORT SHARE EXISTING_FILE MISSING_FILE
import sys

from impacket import smb

from smb1_session import null_session

host, port, share, existing, missing = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
conn, tid = null_session(host, port, share)

fid = conn.open_andx(tid, existing, smb.SMB_O_OPEN, smb.SMB_ACCESS_READ)[0]
conn.close(tid, fid)
try:
    conn.open_andx(tid, missing, smb.SMB_O_OPEN, smb.SMB_ACCESS_READ)
    sys.exit('opening the missing file succeeded')
except smb.SessionError:
    pass
conn.disconnect_tree(tid)
conn.logoff()
print('ok')
