# An SMB1 null session as old clients open it, which smbclient never does: no extended
# security, the session set-up chained with the tree connect in one message, 8-bit names.
from impacket import smb
from impacket.smb import SMB, NewSMBPacket, SMBCommand

FLAGS2 = SMB.FLAGS2_NT_STATUS | SMB.FLAGS2_LONG_NAMES


def null_session(host, port, share):
    """The connection and the tree id of SHARE on HOST:PORT; exits when refused."""
    negotiate = NewSMBPacket()
    negotiate['Flags1'] = SMB.FLAGS1_PATHCASELESS | SMB.FLAGS1_CANONICALIZED_PATHS
    negotiate['Flags2'] = FLAGS2
    command = SMBCommand(SMB.SMB_COM_NEGOTIATE)
    command['Data'] = b'\x02NT LM 0.12\x00'
    negotiate.addCommand(command)
    conn = SMB('*SMBSERVER', host, sess_port=port, negPacket=negotiate.getData())
    conn.set_flags(flags2=FLAGS2)

    packet = NewSMBPacket()
    setup = SMBCommand(SMB.SMB_COM_SESSION_SETUP_ANDX)
    setup['Parameters'] = smb.SMBSessionSetupAndX_Parameters()
    setup['Data'] = smb.SMBSessionSetupAndX_Data()
    setup['Parameters']['MaxBuffer'] = 61440
    setup['Parameters']['MaxMpxCount'] = 2
    setup['Parameters']['VCNumber'] = 1
    setup['Parameters']['SessionKey'] = conn._dialects_parameters['SessionKey']
    setup['Parameters']['AnsiPwdLength'] = 0
    setup['Parameters']['UnicodePwdLength'] = 0
    setup['Parameters']['Capabilities'] = SMB.CAP_RAW_MODE | SMB.CAP_USE_NT_ERRORS | SMB.CAP_LARGE_READX | SMB.CAP_LARGE_WRITEX
    setup['Data']['AnsiPwd'] = ''
    setup['Data']['UnicodePwd'] = ''
    setup['Data']['Account'] = ''
    setup['Data']['PrimaryDomain'] = ''
    setup['Data']['NativeOS'] = 'Unix'
    setup['Data']['NativeLanMan'] = 'pysmb'
    packet.addCommand(setup)
    connect = SMBCommand(SMB.SMB_COM_TREE_CONNECT_ANDX)
    connect['Parameters'] = smb.SMBTreeConnectAndX_Parameters()
    connect['Data'] = smb.SMBTreeConnectAndX_Data(flags=FLAGS2)
    connect['Parameters']['PasswordLength'] = 1
    connect['Data']['Password'] = '\x00'
    connect['Data']['Path'] = '\\\\%s\\%s' % (host, share)
    connect['Data']['Service'] = '?????'
    packet.addCommand(connect)
    conn.sendSMB(packet)
    answer = conn.recvSMB()
    if answer['Command'] != SMB.SMB_COM_SESSION_SETUP_ANDX or answer['ErrorCode'] or answer['ErrorClass']:
        raise SystemExit('chained session set-up refused: class %d code %d' % (answer['ErrorClass'], answer['ErrorCode']))
    conn._uid = answer['Uid']
    return conn, answer['Tid']
